// The screens the shell hosts whose own views come later: each is a small named component with
// the properties the shell passes.
import Box from "@mui/joy/Box";
import Typography from "@mui/joy/Typography";
import { lazy, Suspense, type ComponentType, type ReactNode } from "react";
import { QuilloLogoFull } from "../../shared/components/logo";
import type { FillGapRequest, IssueRecord, LivePreview } from "../../shared/types";

export { TitleBar } from "../titlebar";

/**
 * A view whose code loads with it, not with the main page's first script: its module is fetched
 * on first render, and the view's place stays empty until it has arrived.
 */
export function lazyView<P extends object>(load: () => Promise<{ default: ComponentType<P> }>) {
  const Lazy = lazy(load);
  return function LazyView(props: P) {
    return (
      <Suspense fallback={null}>
        <Lazy {...props} />
      </Suspense>
    );
  };
}

function Pending({ name, children }: { name: string; children?: ReactNode }) {
  return (
    <Box data-screen={name} sx={{ p: 2 }}>
      <Typography level="title-md">{name}</Typography>
      {children}
    </Box>
  );
}

const LazyTimeLog = lazy(() => import("../timelog"));
export function TimeLog(props: {
  onQuickStart: (issue: IssueRecord) => void;
  onFillGap: (request: FillGapRequest) => void;
  livePreview: LivePreview;
}) {
  return (
    <Suspense fallback={<Pending name="Time Log" />}>
      <LazyTimeLog {...props} />
    </Suspense>
  );
}

export const ReportsView = lazyView(() => import("../reports/reports-view"));

export const CalendarView = lazyView(() => import("../calendar/calendar-view"));

export const GoalsView = lazyView(() => import("../goals/goals-view"));

export const SettingsScreen = lazyView(() => import("../settings/settings-screen"));

export const ConnectionForm = lazyView(() => import("../settings/connection-page"));

const LazySetupWizard = lazy(() => import("../setup/setup-wizard").then((m) => ({ default: m.SetupWizard })));

export function SetupWizard({ onComplete }: { onComplete: () => void }) {
  return (
    <Suspense fallback={<QuilloLogoFull height={36} />}>
      <LazySetupWizard onComplete={onComplete} />
    </Suspense>
  );
}

const LazyAddEntryPanel = lazy(() => import("../entry"));
export function AddEntryPanel(props: {
  onSaved: () => void;
  onClose: () => void;
  onPreviewChange?: (preview: LivePreview) => void;
  initialDate?: string;
  initialStartTime?: string;
  initialEndTime?: string;
  initialDurationMinutes?: number;
}) {
  return (
    <Suspense fallback={<Pending name="New entry" />}>
      <LazyAddEntryPanel {...props} />
    </Suspense>
  );
}

// Loaded with its first opening.
const LazyAboutDialog = lazy(() => import("../about/about-dialog"));
export function AboutDialog(props: { open: boolean; onClose: () => void }) {
  if (!props.open) return null;
  return (
    <Suspense fallback={null}>
      <LazyAboutDialog {...props} />
    </Suspense>
  );
}
