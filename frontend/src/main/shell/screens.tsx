// The screens the shell hosts whose own views come later: each is a small named component with
// the properties the shell passes.
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import Typography from "@mui/joy/Typography";
import { lazy, Suspense, type ReactNode } from "react";
import { QuilloLogoFull } from "../../shared/components/Logo";
import type { IssueRecord } from "../../shared/types";

export interface FillGapRequest {
  dateStr: string;
  gapStartTime: string;
  gapEndTime: string;
  gapMinutes?: number;
  durationMinutes: number;
}
export type LivePreview = { dateStr: string; startTime: string; endTime: string } | null;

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

export const ReportsView = () => <Pending name="Reports" />;

export function CalendarView(_props: {
  onDrawerOpenChange: (open: boolean) => void;
  onNavigateToTimelog: () => void;
  onFillGapChange: (request: FillGapRequest | null) => void;
}) {
  return <Pending name="Calendar" />;
}

export const GoalsView = () => <Pending name="Goals" />;

export function SettingsScreen(_props: { onForgotten: () => void }) {
  return <Pending name="Settings" />;
}

export const ConnectionForm = () => <Pending name="Jira connection" />;

export function SetupWizard({ onComplete }: { onComplete: () => void }) {
  return (
    <Pending name="Setup">
      <QuilloLogoFull height={36} />
      <Button variant="plain" onClick={onComplete}>
        Skip for now
      </Button>
    </Pending>
  );
}

export const TitleBar = () => <Box data-screen="Title bar" sx={{ height: 36 }} />;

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

export function AboutDialog({ open }: { open: boolean; onClose: () => void }) {
  return open ? <Pending name="About" /> : null;
}
