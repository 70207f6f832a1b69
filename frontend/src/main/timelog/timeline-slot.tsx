// The place of the day timeline above a single day's rows. It takes exactly what the Time Log
// hands the timeline.
import Box from "@mui/joy/Box";
import { DayTimeline } from "./timeline/day-timeline";
import type { DayText, EpochMs, LivePreview, LogEntry } from "../../shared/types";
import type { OverlapFixItem } from "./use-timeline-edits";

export const TIMELINE_MAX_HEIGHT_PX = 150;

export interface DayTimelineProps {
  day: DayText;
  /** The entries with the timeline overrides applied. */
  entries: LogEntry[];
  /** Ids of entries with a timeline write in flight. */
  inFlightIds: readonly string[];
  selectedEntryId: string | null;
  /** The manual entry being typed, or null. */
  inserting: LivePreview;
  onGapClick: (startMs: EpochMs, endMs: EpochMs) => void;
  onBlockSelect: (entryId: string) => void;
  onArrowClick: (entryId: string, newStartMs: EpochMs, newEndMs: EpochMs) => void;
  onOverlapFix: (items: OverlapFixItem[]) => void;
}

export function TimelineSlot({ inFlightIds: _inFlightIds, ...props }: DayTimelineProps) {
  return (
    <Box data-timeline-slot={props.day} sx={{ maxHeight: TIMELINE_MAX_HEIGHT_PX, mb: 2 }}>
      <DayTimeline {...props} />
    </Box>
  );
}
