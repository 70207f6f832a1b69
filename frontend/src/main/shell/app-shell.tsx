// The main application: side navigation, timer header, the six views, the entry drawers, the
// shortcuts and their hint, the core's events and the periodic queue flush.
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import Snackbar from "@mui/joy/Snackbar";
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { hasConfig, setWidgetFormat } from "../../api/commands";
import { useAuth } from "../../auth/auth-provider";
import { invalidateWorklogsForEntry, useTimerState } from "../../hooks/queries";
import { QK } from "../../hooks/query-keys";
import { useCoreEvent } from "../../hooks/use-core-event";
import { useStoredValueChange } from "../../hooks/use-stored-value";
import { useSyncProgress } from "../../hooks/use-sync-progress";
import { useToast } from "../../shared/components/toast";
import type { FillGapRequest, IssueRecord, LivePreview } from "../../shared/types";
import { useChooseMode } from "../../theme/appearance";
import { MODE_STORAGE_KEY, type ColourMode } from "../../theme/storage";
import { DEFAULT_WIDGET_FORMAT, WIDGET_FORMAT_KEY } from "../timer/clock";
import { ShellTimerBar } from "../timer/timer-bar";
import { PlusIcon } from "../components/icons";
import { SyncWidget } from "../indicators/sync-widget";
import { useConnectivityToasts } from "../indicators/use-connectivity-toasts";
import { UpdateSnackbar, useUpdateChecker } from "../updates";
import {
  AboutDialog,
  AddEntryPanel,
  CalendarView,
  ConnectionForm,
  GoalsView,
  ReportsView,
  SettingsScreen,
  TimeLog,
  TitleBar,
} from "./screens";
import { ShortcutHint } from "./shortcut-hint";
import { NEW_ENTRY_HOVER, SIDEBAR_COLOUR } from "./sidebar-colour";
import { SideNav } from "./side-nav";
import { useQueueFlush } from "./use-queue-flush";
import { useSharedTimer } from "./use-shared-timer";
import { useShortcuts } from "./use-shortcuts";
import type { ShellTimerActions } from "../timer/actions";
import { useShellTimerActions } from "./timer-actions";
import { ViewSwitcher } from "./view-switcher";
import { EASE_OUT, NAVIGABLE, type ViewId } from "./views";

export const NEW_ENTRY_BUTTON_SCROLL_PX = 40;
/** The floating New entry button's band at the window's bottom: its 24 px margin and 40 px height. */
const NEW_ENTRY_BAND_PX = 64;

const ENTRY_SAVED_MS = 1800;

export interface AppShellProps {
  jiraConnected: boolean;
  onForgotConfig: () => void;
}

function Drawer({
  open,
  z,
  children,
  fillGap,
}: {
  open: boolean;
  z: number;
  children: React.ReactNode;
  fillGap?: boolean;
}) {
  return (
    <Box
      {...(fillGap ? { "data-fill-gap-drawer": "" } : {})}
      aria-hidden={!open}
      sx={{
        position: "fixed",
        top: 36,
        right: open ? 8 : -338,
        width: 318,
        height: "calc(100vh - 44px)",
        borderRadius: "20px",
        bgcolor: "background.surface",
        boxShadow: "lg",
        zIndex: z,
        transition: `right 280ms ${EASE_OUT}`,
        overflow: "auto",
      }}
    >
      {children}
    </Box>
  );
}

export function AppShell({ jiraConnected, onForgotConfig }: AppShellProps) {
  const client = useQueryClient();
  const { showToast } = useToast();
  const { user } = useAuth();
  const userId = user?.id ?? null;
  const chooseMode = useChooseMode();
  const [view, setViewState] = useState<ViewId>(jiraConnected ? "timelog" : "connection");
  const [newEntryOpen, setNewEntryOpen] = useState(false);
  const [calendarDrawerOpen, setCalendarDrawerOpen] = useState(false);
  const [fillGap, setFillGap] = useState<FillGapRequest | null>(null);
  const [livePreview, setLivePreview] = useState<LivePreview>(null);
  const [entrySaved, setEntrySaved] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [selection, setSelection] = useState<IssueRecord | null>(null);
  const [scrolledTop, setScrolledTop] = useState(true);
  const scrollRefs = useMemo(() => new Map<ViewId, HTMLElement>(), []);
  const sync = useSyncProgress();
  const reindex = sync.trigger;
  const timer = useTimerState();
  const timerState = timer.data;

  const setView = useCallback((next: ViewId) => {
    setViewState(next);
    if (next === "settings" || next === "calendar") setNewEntryOpen(false);
    if (next !== "calendar") {
      setCalendarDrawerOpen(false);
      setFillGap(null);
    }
  }, []);

  // A connection that appears while the connection view shows opens the Time Log.
  const wasConnected = useRef(jiraConnected);
  useEffect(() => {
    const was = wasConnected.current;
    wasConnected.current = jiraConnected;
    if (was || !jiraConnected || view !== "connection") return;
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        setView("timelog");
        void client.refetchQueries({ queryKey: QK.allWorklogRanges, type: "all" });
      });
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [client, jiraConnected, setView, view]);

  useQueueFlush();
  useConnectivityToasts();
  const updateNotice = useUpdateChecker();

  // Stopping a ticketless timer when another device starts one keeps its draft.
  const actionsRef = useRef<ShellTimerActions | null>(null);
  const follower = useSharedTimer(userId, timerState, () => actionsRef.current?.stop() ?? Promise.resolve());
  const actions = useShellTimerActions(userId, follower, setSelection);
  useEffect(() => {
    actionsRef.current = actions;
  });

  useEffect(() => {
    setWidgetFormat(localStorage.getItem(WIDGET_FORMAT_KEY) ?? DEFAULT_WIDGET_FORMAT).catch(() => undefined);
  }, []);

  useShortcuts({ view, setView, reindex: sync.trigger, openNewEntry: () => setNewEntryOpen(true) });

  useCoreEvent("main-window:navigate", (e) => {
    if (typeof e.payload === "string" && NAVIGABLE.has(e.payload)) setView(e.payload as ViewId);
  });
  useCoreEvent("config-changed", () => {
    hasConfig().then(
      (present) => {
        if (present) return;
        client.clear();
        sync.resetCount();
      },
      () => undefined,
    );
  });
  // Every stored, changed or dropped worklog or timer, from any window or the sync engine; a stop
  // in this window is refreshed by this alone, so each range is read once.
  useCoreEvent("worklog-saved", () => {
    void invalidateWorklogsForEntry(client);
    void client.invalidateQueries({ queryKey: QK.timerState });
  });
  useCoreEvent("worklogs-refreshed", (e) => {
    if (e.payload) void client.invalidateQueries({ queryKey: QK.allWorklogRanges });
  });
  useCoreEvent("worklog-range-progress", () => void client.invalidateQueries({ queryKey: QK.allWorklogRanges }));
  useCoreEvent("sync-warning", (e) => showToast(e.payload?.message ?? "", "warning"));
  useCoreEvent("show-about", () => setAboutOpen(true));

  // A mode chosen in the other window (or from another device) is applied here too.
  useStoredValueChange(MODE_STORAGE_KEY, (mode) => {
    if (mode) chooseMode(mode as ColourMode);
  });
  useEffect(() => {
    const onReindex = () => reindex();
    window.addEventListener("trigger-reindex", onReindex);
    return () => window.removeEventListener("trigger-reindex", onReindex);
  }, [reindex]);

  // The New entry button shrinks once the Time Log is scrolled down.
  useEffect(() => {
    const box = scrollRefs.get("timelog");
    if (view !== "timelog" || !box) return;
    const onScroll = () => setScrolledTop(box.scrollTop < NEW_ENTRY_BUTTON_SCROLL_PX);
    box.addEventListener("scroll", onScroll, { passive: true });
    return () => box.removeEventListener("scroll", onScroll);
  }, [scrollRefs, view]);

  useEffect(() => {
    if (!entrySaved) return;
    const hide = setTimeout(() => setEntrySaved(false), ENTRY_SAVED_MS);
    return () => clearTimeout(hide);
  }, [entrySaved]);

  const running = timerState?.isRunning ?? false;
  const headerShown = view !== "settings" && view !== "connection";
  const reserveRight = newEntryOpen || (fillGap !== null && view !== "calendar");

  // Stable across the shell's renders: the Time Log hands it to every row, and a new one would
  // render all of them again.
  const { quickStart } = actions;
  const onQuickStart = useCallback((issue: IssueRecord) => void quickStart(issue).catch(() => undefined), [quickStart]);
  const navigateToTimelog = useCallback(() => setView("timelog"), [setView]);

  const pages = {
    timelog: <TimeLog onQuickStart={onQuickStart} onFillGap={setFillGap} livePreview={livePreview} />,
    reports: <ReportsView />,
    calendar: (
      <CalendarView
        onDrawerOpenChange={setCalendarDrawerOpen}
        onNavigateToTimelog={navigateToTimelog}
        onFillGapChange={setFillGap}
      />
    ),
    goals: <GoalsView />,
    settings: <SettingsScreen onForgotten={onForgotConfig} />,
    connection: (
      <Box sx={{ maxWidth: 460, mx: "auto" }}>
        <ConnectionForm />
      </Box>
    ),
  };

  return (
    <Box data-testid="app-shell" sx={{ height: "100vh", bgcolor: "background.body" }}>
      <SideNav
        view={view}
        onViewChange={setView}
        jiraConnected={jiraConnected}
        syncWidget={
          <SyncWidget
            count={sync.liveCount}
            isSyncing={sync.isSyncing}
            lastSyncedAt={sync.lastSyncedAt}
            error={sync.error}
            onTrigger={sync.trigger}
            noConnection={!jiraConnected}
          />
        }
      />
      <Box
        sx={{
          position: "absolute",
          left: 72,
          top: 0,
          // The Time Log ends above the floating New entry button, so the button never stands
          // over a row's fields.
          bottom: view === "timelog" ? NEW_ENTRY_BAND_PX : 0,
          right: reserveRight ? 326 : 0,
          display: "flex",
          flexDirection: "column",
          overflow: "hidden",
          transition: `right 280ms ${EASE_OUT}`,
        }}
      >
        <TitleBar />
        <Box
          data-testid="timer-header"
          aria-hidden={!headerShown}
          sx={{
            position: "sticky",
            top: 0,
            zIndex: 10,
            px: headerShown ? 2 : 0,
            py: headerShown ? 1 : 0,
            mr: calendarDrawerOpen && !newEntryOpen ? "342px" : 0,
            maxHeight: headerShown ? (running ? 140 : 80) : 0,
            opacity: headerShown ? 1 : 0,
            pointerEvents: headerShown ? "auto" : "none",
            overflow: headerShown ? "visible" : "hidden",
            transition: `max-height 280ms ${EASE_OUT}, opacity 280ms ${EASE_OUT}, padding 280ms ${EASE_OUT}`,
          }}
        >
          <ShellTimerBar timer={timerState} actions={actions} selection={selection} onSelectionChange={setSelection} />
        </Box>
        <ViewSwitcher view={view} pages={pages} scrollRefs={scrollRefs} />
      </Box>
      {view === "timelog" && (
        <Button
          aria-label="New entry"
          startDecorator={<PlusIcon size={16} />}
          onClick={() => setNewEntryOpen(true)}
          sx={{
            position: "fixed",
            right: 24,
            bottom: 24,
            height: 40,
            borderRadius: "20px",
            bgcolor: SIDEBAR_COLOUR,
            color: "#fff",
            // A little lighter under the pointer, never the primary colour that white text loses on.
            "&:hover": { bgcolor: NEW_ENTRY_HOVER, color: "#fff" },
            "&:active": { bgcolor: NEW_ENTRY_HOVER },
            // Under either drawer, so it never covers the panel's own buttons.
            zIndex: newEntryOpen || fillGap !== null ? 100 : 200,
            transform: view !== "timelog" || scrolledTop ? "scale(1)" : "scale(0)",
            transition: "transform 150ms",
          }}
        >
          New entry
        </Button>
      )}
      <Drawer open={newEntryOpen} z={150}>
        {/* Mounted while open only: the panel focuses its issue field when it appears, which
            from a closed drawer would take the focus from whatever the user is typing in. */}
        {newEntryOpen && (
          <AddEntryPanel
            onSaved={() => setEntrySaved(true)}
            onClose={() => {
              setNewEntryOpen(false);
              setLivePreview(null);
            }}
            onPreviewChange={newEntryOpen ? setLivePreview : undefined}
          />
        )}
      </Drawer>
      {createPortal(
        <Drawer open={fillGap !== null} z={160} fillGap>
          {fillGap && (
            <AddEntryPanel
              key={`${fillGap.dateStr}-${fillGap.gapStartTime}`}
              initialDate={fillGap.dateStr}
              initialStartTime={fillGap.gapStartTime}
              initialEndTime={fillGap.gapEndTime}
              initialDurationMinutes={fillGap.durationMinutes}
              onClose={() => setFillGap(null)}
              onSaved={() => {
                setEntrySaved(true);
                setFillGap(null);
              }}
              onPreviewChange={setLivePreview}
            />
          )}
        </Drawer>,
        document.body,
      )}
      <Snackbar
        open={entrySaved}
        color="success"
        variant="soft"
        size="sm"
        startDecorator="✓"
        anchorOrigin={{ vertical: "bottom", horizontal: "center" }}
      >
        Entry saved
      </Snackbar>
      <AboutDialog open={aboutOpen} onClose={() => setAboutOpen(false)} />
      <UpdateSnackbar {...updateNotice} />
      <ShortcutHint />
    </Box>
  );
}
