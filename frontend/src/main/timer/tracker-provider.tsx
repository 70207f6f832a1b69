// The timer bar's state: the selection, the start-time field, the running start shown, the note,
// and the three button actions, over the shell's timer actions.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { fetchIssueByKey, searchIssuesCache, updateTimerStart } from "../../api/commands";
import { useRunningTimerNote } from "../../hooks/use-running-timer-note";
import { filterTimeInput, isIssueClosed } from "../../shared/helpers";
import type { EpochMs, IssueRecord } from "../../shared/types";
import { clockText, notInFuture, nowHHMM, parseClockTime } from "./clock";

export const START_SAVE_DELAY_MS = 400;
export const IDLE_CLOCK_MS = 2000;

export interface TrackerProviderProps {
  isRunning: boolean;
  runningIssueKey?: string | null;
  startedAt?: EpochMs | null;
  comment: string | null;
  onStart: (issue: IssueRecord | null, startMs: EpochMs) => Promise<void>;
  onAssignTicket?: (issue: IssueRecord) => Promise<void>;
  onStop: () => Promise<void>;
  onDiscard: () => Promise<void>;
  selectedTicket?: IssueRecord | null;
  onSelectedTicketChange?: (issue: IssueRecord | null) => void;
  children: ReactNode;
}

export interface TrackerValue {
  isRunning: boolean;
  isStopping: boolean;
  isCheckingStatus: boolean;
  startedAtMs: EpochMs | null;
  startTimeInput: string;
  selectedTicket: IssueRecord | null;
  setSelectedTicket: (issue: IssueRecord | null) => void;
  handleStartTimeChange: (text: string) => void;
  handleStartTimeBlur: () => void;
  handleStart: () => void;
  handleStop: () => void;
  handleDiscard: () => void;
  isTicketlessRunning: boolean;
  handleAssignTicket?: (issue: IssueRecord) => void;
  note: string;
  setNote: (text: string) => void;
  onNoteFocus: () => void;
  onNoteBlur: () => void;
  noteOpen: boolean;
  toggleNote: () => void;
}

const TrackerContext = createContext<TrackerValue | null>(null);

export function useTracker(): TrackerValue {
  const value = useContext(TrackerContext);
  if (!value) throw new Error("Must be inside TrackerProvider");
  return value;
}

const ignore = () => undefined;

export function TrackerProvider(props: TrackerProviderProps) {
  const { isRunning, runningIssueKey, startedAt, comment, onStart, onAssignTicket, onStop, onDiscard, children } =
    props;
  const [ownSelection, setOwnSelection] = useState<IssueRecord | null>(null);
  const controlled = props.selectedTicket !== undefined;
  const selectedTicket = controlled ? (props.selectedTicket ?? null) : ownSelection;
  const onSelectedTicketChange = props.onSelectedTicketChange;
  const setSelectedTicket = useCallback(
    (issue: IssueRecord | null) => {
      if (onSelectedTicketChange) onSelectedTicketChange(issue);
      if (!controlled) setOwnSelection(issue);
    },
    [controlled, onSelectedTicketChange],
  );

  const [isStopping, setStopping] = useState(false);
  const [checkedFor, setCheckedFor] = useState<string | null>(null);
  const [startTimeInput, setStartTimeInput] = useState(nowHHMM);
  const [edited, setEdited] = useState(false);
  const [localStart, setLocalStart] = useState<EpochMs | null>(null);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const { note, setNote, onFocus: onNoteFocus, onBlur: onNoteBlur, flush } = useRunningTimerNote(comment, isRunning);
  const [noteOpen, setNoteOpen] = useState(false);

  // The start shown follows the core whenever the running state or the start changes.
  const known = isRunning && startedAt != null ? startedAt : null;
  const [seen, setSeen] = useState<{ running: boolean; start: EpochMs | null }>({ running: false, start: null });
  if (seen.running !== isRunning || seen.start !== known) {
    setSeen({ running: isRunning, start: known });
    if (known !== null) {
      setStartTimeInput(clockText(known));
      setLocalStart(known);
      setEdited(false);
    } else if (!isRunning) setLocalStart(null);
    if (isRunning && !seen.running) setNoteOpen((comment ?? "").trim() !== "");
    if (!isRunning) setNoteOpen(false);
    else setCheckedFor(null);
  }
  const startedAtMs = isRunning ? localStart : null;
  // An untouched field of a running timer shows its start. Derived here rather than only written
  // above: React may re-apply the idle clock's earlier, less urgent write after that one.
  const fieldText =
    isRunning && !edited && (startedAtMs ?? known) !== null ? clockText((startedAtMs ?? known)!) : startTimeInput;

  // The idle field shows the current time until the user types into it.
  useEffect(() => {
    if (isRunning || edited) return;
    const refresh = () => setStartTimeInput(nowHHMM());
    refresh();
    const timer = setInterval(refresh, IDLE_CLOCK_MS);
    return () => clearInterval(timer);
  }, [isRunning, edited]);

  useEffect(
    () => () => {
      if (saveTimer.current !== null) clearTimeout(saveTimer.current);
    },
    [],
  );

  const applyTyped = useCallback(
    (text: string) => {
      setStartTimeInput(text);
      setEdited(true);
      if (!isRunning) return;
      const parsed = parseClockTime(text);
      if (!parsed) return;
      const ms = notInFuture(parsed);
      setLocalStart(ms);
      if (saveTimer.current !== null) clearTimeout(saveTimer.current);
      saveTimer.current = setTimeout(() => {
        saveTimer.current = null;
        updateTimerStart(ms).catch(ignore);
      }, START_SAVE_DELAY_MS);
    },
    [isRunning],
  );

  const handleStartTimeChange = useCallback((text: string) => applyTyped(filterTimeInput(text)), [applyTyped]);

  const handleStartTimeBlur = useCallback(() => {
    const parsed = parseClockTime(fieldText);
    applyTyped(parsed ? clockText(parsed.getTime()) : nowHHMM());
  }, [applyTyped, fieldText]);

  const resetField = useCallback(() => {
    setEdited(false);
    setStartTimeInput(nowHHMM());
  }, []);

  // A Start pressed while the chosen issue's status is being checked is kept until the check
  // ends, then acted on unless the issue turned out closed or the choice changed meanwhile.
  const startAsked = useRef<{ key: string; startMs: EpochMs } | null>(null);
  const checkingRef = useRef(false);
  const handleStart = useCallback(() => {
    const parsed = parseClockTime(fieldText);
    const startMs = parsed ? notInFuture(parsed) : Date.now();
    if (checkingRef.current && selectedTicket) {
      startAsked.current = { key: selectedTicket.issueKey, startMs };
      return;
    }
    onStart(selectedTicket, startMs).catch(ignore);
  }, [onStart, selectedTicket, fieldText]);

  const handleStop = useCallback(() => {
    if (isStopping) return;
    flush();
    setSelectedTicket(null);
    resetField();
    setStopping(true);
    onStop()
      .catch(ignore)
      .finally(() => setStopping(false));
  }, [flush, isStopping, onStop, resetField, setSelectedTicket]);

  const handleDiscard = useCallback(() => {
    setSelectedTicket(null);
    resetField();
    onDiscard().catch(ignore);
  }, [onDiscard, resetField, setSelectedTicket]);

  const handleAssignTicket = useMemo(
    () =>
      onAssignTicket
        ? (issue: IssueRecord) => {
            setSelectedTicket(issue);
            onAssignTicket(issue).catch(ignore);
          }
        : undefined,
    [onAssignTicket, setSelectedTicket],
  );

  // The running issue becomes the selection when the cache knows it.
  const selectionKey = selectedTicket?.issueKey ?? null;
  useEffect(() => {
    if (!isRunning || !runningIssueKey || runningIssueKey === selectionKey) return;
    let live = true;
    searchIssuesCache(runningIssueKey).then((found) => {
      const exact = found.find((i) => i.issueKey === runningIssueKey);
      if (live && exact) setSelectedTicket(exact);
    }, ignore);
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- follows the running state and issue only
  }, [isRunning, runningIssueKey]);

  // A timer that ends clears the selection.
  const wasRunning = useRef(isRunning);
  useEffect(() => {
    if (wasRunning.current && !isRunning && selectedTicket) setSelectedTicket(null);
    wasRunning.current = isRunning;
  }, [isRunning, selectedTicket, setSelectedTicket]);

  // The live status of the selection, checked while idle.
  const selectionStatus = selectedTicket?.statusCategory ?? null;
  const checkToken = isRunning || !selectionKey ? null : selectionKey;
  const isCheckingStatus = checkToken !== null && checkedFor !== checkToken;
  useEffect(() => {
    if (checkToken === null) return;
    let live = true;
    fetchIssueByKey(checkToken)
      .then((issue) => {
        if (!live || !issue?.statusCategory || issue.statusCategory === selectionStatus || !selectedTicket) return;
        setSelectedTicket({ ...selectedTicket, statusCategory: issue.statusCategory });
      }, ignore)
      .finally(() => live && setCheckedFor(checkToken));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- checked once per key while idle
  }, [checkToken]);

  useLayoutEffect(() => {
    checkingRef.current = isCheckingStatus;
  });
  useEffect(() => {
    const asked = startAsked.current;
    if (!asked || isCheckingStatus) return;
    startAsked.current = null;
    if (isRunning || !selectedTicket || selectedTicket.issueKey !== asked.key || isIssueClosed(selectedTicket)) return;
    onStart(selectedTicket, asked.startMs).catch(ignore);
  }, [isCheckingStatus, isRunning, selectedTicket, onStart]);

  const toggleNote = useCallback(() => setNoteOpen((open) => !open), []);

  const value: TrackerValue = {
    isRunning,
    isStopping,
    isCheckingStatus,
    startedAtMs,
    startTimeInput: fieldText,
    selectedTicket,
    setSelectedTicket,
    handleStartTimeChange,
    handleStartTimeBlur,
    handleStart,
    handleStop,
    handleDiscard,
    isTicketlessRunning: isRunning && !runningIssueKey,
    handleAssignTicket,
    note,
    setNote,
    onNoteFocus,
    onNoteBlur,
    noteOpen,
    toggleNote,
  };
  return <TrackerContext.Provider value={value}>{children}</TrackerContext.Provider>;
}
