// The main window's Time Log: the worklogs and drafts of a chosen period with their totals, the
// day timeline above a single day's rows, and every row edited in place.
import Box from "@mui/joy/Box";
import Input from "@mui/joy/Input";
import Option from "@mui/joy/Option";
import Select from "@mui/joy/Select";
import Skeleton from "@mui/joy/Skeleton";
import Typography from "@mui/joy/Typography";
import dayjs from "dayjs";
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useWorklogEntries } from "../../hooks/queries";
import { useCoreEvent } from "../../hooks/use-core-event";
import { useToday } from "../../hooks/use-today";
import { DateRangePicker } from "../../shared/components/date-range-picker";
import { formatDuration } from "../../shared/helpers";
import type { FillGapRequest, IssueRecord, LivePreview } from "../../shared/types";
import { DayGroupList, useDayGroups } from "./day-group-list";
import { applyOverrides, totalSeconds } from "./entries";
import { EntryList } from "./entry-list";
import { computeRange, formatDayText, isSingleDay, RANGE_KEYS, RANGE_LABELS, type RangeKey } from "./range";
import { EmptyPeriod } from "./period";
import { TimelineSlot } from "./timeline-slot";
import { TimeLogSkeleton } from "./time-log-skeleton";
import { useShowTimeline } from "./use-show-timeline";
import { fillGapRequest, useTimelineEdits } from "./use-timeline-edits";

export const OPEN_DAY_EVENT = "timelog:open-day";

export interface TimeLogProps {
  onQuickStart: (issue: IssueRecord) => void;
  onFillGap: (request: FillGapRequest) => void;
  livePreview: LivePreview;
}

const dayText = (d: Date) => dayjs(d).format("YYYY-MM-DD");

export const TimeLog = memo(function TimeLog({ onQuickStart, onFillGap, livePreview }: TimeLogProps) {
  const today = useToday();
  const [rangeKey, setRangeKey] = useState<RangeKey>("today");
  const [customStart, setCustomStart] = useState(() => dayjs(today).startOf("month").format("YYYY-MM-DD"));
  const [customEnd, setCustomEnd] = useState(today);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [clickPulse, setClickPulse] = useState(0);
  const showTimeline = useShowTimeline();
  const range = useMemo(
    () => computeRange(rangeKey, today, customStart, customEnd),
    [rangeKey, today, customStart, customEnd],
  );
  const { entries, isLoading, offlineUncached } = useWorklogEntries(
    range.startDate,
    range.endDate,
    range.start,
    range.end,
  );
  const edits = useTimelineEdits(entries);
  const { reconcile } = edits;
  const shown = useMemo(() => applyOverrides(entries, edits.overrides), [entries, edits.overrides]);
  const total = useMemo(() => totalSeconds(shown), [shown]);
  const single = isSingleDay(range);
  const groups = useDayGroups(single ? null : shown);

  const openCustom = useCallback((start: string, end: string) => {
    setCustomStart(start);
    setCustomEnd(end);
    setRangeKey("custom");
  }, []);

  useEffect(() => {
    const onOpenDay = (e: Event) => {
      const day = (e as CustomEvent<unknown>).detail;
      if (typeof day === "string" && /^\d{4}-\d{2}-\d{2}$/.test(day)) openCustom(day, day);
    };
    window.addEventListener(OPEN_DAY_EVENT, onOpenDay);
    return () => window.removeEventListener(OPEN_DAY_EVENT, onOpenDay);
  }, [openCustom]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setSelectedId(null);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useCoreEvent("worklog-reconciled", ({ payload }) => {
    if (!payload || payload.tempId === payload.realId) return;
    setSelectedId((id) => (id === payload.tempId ? payload.realId : id));
    reconcile(payload.tempId, payload.realId);
  });

  const onFocusChange = useCallback((id: string, focused: boolean) => {
    setSelectedId((current) => (focused ? id : current === id ? null : current));
  }, []);
  const onBlockSelect = useCallback((id: string) => {
    setSelectedId((current) => (current === id ? null : id));
    setClickPulse((n) => n + 1);
  }, []);
  const onGapClick = useCallback(
    (startMs: number, endMs: number) => onFillGap(fillGapRequest(startMs, endMs)),
    [onFillGap],
  );

  const rows = { selectedId, clickPulse, inFlight: edits.inFlight, onQuickStart, onFocusChange };
  const rangeText = `${formatDayText(range.start)} → ${formatDayText(range.end)}`;
  const anchor = useRef<HTMLDivElement>(null);
  const empty = <EmptyPeriod offline={offlineUncached} />;

  return (
    <Box data-screen="Time Log" sx={{ p: 2 }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1.5, mb: 2, flexWrap: "wrap" }}>
        <Typography level="h3" component="h1">
          Time Log
        </Typography>
        <Select
          size="sm"
          variant="plain"
          aria-label="Period"
          data-headline-control="true"
          value={rangeKey}
          onChange={(_e, next) => next && setRangeKey(next)}
          sx={{ minWidth: 140 }}
        >
          {RANGE_KEYS.map((k) => (
            <Option key={k} value={k}>
              {RANGE_LABELS[k]}
            </Option>
          ))}
        </Select>
        {rangeKey === "custom" ? (
          <Box ref={anchor}>
            <Input
              size="sm"
              readOnly
              value={rangeText}
              slotProps={{ input: { "aria-label": "Custom range", onClick: () => setPickerOpen((o) => !o) } }}
              sx={{ width: 196, "& input": { cursor: "pointer" } }}
            />
            <DateRangePicker
              open={pickerOpen}
              anchorRef={anchor}
              start={customStart}
              end={customEnd}
              onClose={() => setPickerOpen(false)}
              onChange={openCustom}
            />
          </Box>
        ) : (
          <Typography
            level="body-xs"
            role="button"
            tabIndex={0}
            title="Choose these days"
            onClick={() => openCustom(dayText(range.start), dayText(range.end))}
            sx={{ color: "text.tertiary", cursor: "pointer", "&:hover": { color: "primary.plainColor" } }}
          >
            {rangeText}
          </Typography>
        )}
        {/* A figure with its caption, not a heading: read as "Total duration" and its value. */}
        <Box role="group" aria-labelledby="timelog-total-label" sx={{ ml: "auto", textAlign: "right" }}>
          {isLoading ? (
            <Skeleton variant="text" level="h4" width={72} />
          ) : (
            <Typography
              level="h4"
              component="p"
              data-testid="timelog-total"
              aria-describedby="timelog-total-label"
              sx={{ color: "primary.plainColor" }}
            >
              {formatDuration(total)}
            </Typography>
          )}
          <Typography id="timelog-total-label" level="body-xs" sx={{ color: "text.tertiary" }}>
            Total duration
          </Typography>
        </Box>
      </Box>
      {isLoading ? (
        <TimeLogSkeleton />
      ) : single ? (
        <>
          {showTimeline && (
            <TimelineSlot
              day={dayText(range.start)}
              entries={shown}
              inFlightIds={edits.inFlight}
              selectedEntryId={selectedId}
              inserting={livePreview}
              onGapClick={onGapClick}
              onBlockSelect={onBlockSelect}
              onArrowClick={edits.onArrowClick}
              onOverlapFix={edits.onOverlapFix}
            />
          )}
          {shown.length === 0 ? empty : <EntryList entries={shown} {...rows} />}
        </>
      ) : shown.length === 0 ? (
        empty
      ) : (
        <DayGroupList groups={groups} {...rows} />
      )}
    </Box>
  );
});
