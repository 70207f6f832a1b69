// Whether this window is offline (the browser's network or the core's reach of Jira), debounced
// so that a short blip does not flash the views, and how many changes wait to be sent.
import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { getConnectivity, getPendingWritesSummary } from "../api/commands";
import { listenWhileMounted } from "../api/events";
import type { PendingWritesSummary } from "../shared/types";
import { CHANGED_EVENT, getPendingDraftCount } from "./draft-queue";

export const OFFLINE_DEBOUNCE_MS = 800;
export const ONLINE_DEBOUNCE_MS = 3000;
export const RECONNECT_EVENT = "quillo:online";

export interface ConnectivityValue {
  isOffline: boolean;
  rawIsOffline: boolean;
  pendingCount: number;
  jiraPendingCount: number;
  failedCount: number;
  draftPendingCount: number;
  /** The core holds its queued writes for the account that owns them: none is sent, none failed. */
  jiraHeld: boolean;
}

export const DEFAULT_CONNECTIVITY: ConnectivityValue = {
  isOffline: false,
  rawIsOffline: false,
  pendingCount: 0,
  jiraPendingCount: 0,
  failedCount: 0,
  draftPendingCount: 0,
  jiraHeld: false,
};

const ConnectivityContext = createContext<ConnectivityValue>(DEFAULT_CONNECTIVITY);

export function ConnectivityProvider({ children }: { children: ReactNode }) {
  const [coreOnline, setCoreOnline] = useState(true);
  const [browserOnline, setBrowserOnline] = useState(() => navigator.onLine);
  const [jira, setJira] = useState({ count: 0, failed: 0, held: false });
  const [drafts, setDrafts] = useState(() => getPendingDraftCount());
  const rawIsOffline = !browserOnline || !coreOnline;
  const [isOffline, setIsOffline] = useState(rawIsOffline);

  useEffect(() => {
    let live = true;
    getConnectivity().then(
      (c) => live && setCoreOnline(c.online),
      () => undefined,
    );
    // The same counts keep the same state: every consumer of the context renders on a new one,
    // and the core announces the queue after each write, changed or not.
    const pending = ({ count, failed, held = false }: PendingWritesSummary) =>
      setJira((j) => (j.count === count && j.failed === failed && j.held === held ? j : { count, failed, held }));
    getPendingWritesSummary().then(
      (s) => live && pending(s),
      () => undefined,
    );
    const offConn = listenWhileMounted("connectivity-changed", (e) => setCoreOnline(e.payload.online));
    const offPending = listenWhileMounted("pending-writes-changed", (e) => pending(e.payload));
    const online = () => setBrowserOnline(true);
    const offline = () => setBrowserOnline(false);
    const draftsChanged = (e: Event) => setDrafts(Number((e as CustomEvent<number>).detail ?? 0) || 0);
    window.addEventListener("online", online);
    window.addEventListener("offline", offline);
    window.addEventListener(CHANGED_EVENT, draftsChanged);
    return () => {
      live = false;
      offConn();
      offPending();
      window.removeEventListener("online", online);
      window.removeEventListener("offline", offline);
      window.removeEventListener(CHANGED_EVENT, draftsChanged);
    };
  }, []);

  // The debounced value follows the raw one after a pause; a change back cancels the wait.
  useEffect(() => {
    const timer = setTimeout(() => setIsOffline(rawIsOffline), rawIsOffline ? OFFLINE_DEBOUNCE_MS : ONLINE_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [rawIsOffline]);

  const wasOffline = useRef(isOffline);
  useEffect(() => {
    if (wasOffline.current && !isOffline) window.dispatchEvent(new CustomEvent(RECONNECT_EVENT));
    wasOffline.current = isOffline;
  }, [isOffline]);

  const value = useMemo<ConnectivityValue>(
    () => ({
      isOffline,
      rawIsOffline,
      pendingCount: jira.count + drafts,
      jiraPendingCount: jira.count,
      failedCount: jira.failed,
      draftPendingCount: drafts,
      jiraHeld: jira.held,
    }),
    [isOffline, rawIsOffline, jira, drafts],
  );
  return <ConnectivityContext.Provider value={value}>{children}</ConnectivityContext.Provider>;
}

export const useConnectivity = (): ConnectivityValue => useContext(ConnectivityContext);
