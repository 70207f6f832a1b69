// The manual entry panel: log time by hand on an issue (a worklog) or without one (a draft).
// After each save it is ready for the next entry, which starts where the saved one ended.
import Alert from "@mui/joy/Alert";
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import FormControl from "@mui/joy/FormControl";
import FormLabel from "@mui/joy/FormLabel";
import IconButton from "@mui/joy/IconButton";
import Input from "@mui/joy/Input";
import Stack from "@mui/joy/Stack";
import Textarea from "@mui/joy/Textarea";
import Typography from "@mui/joy/Typography";
import dayjs from "dayjs";
import { useEffect, useRef, useState } from "react";
import { useCreateDraftWorklog, useCreateWorklog } from "../../hooks/queries";
import { useStoredValue } from "../../hooks/use-stored-value";
import { DatePopover } from "../../shared/components/date-popover";
import { LoadingButton } from "../../shared/components/loading-button";
import { filterTimeInput, userErrorText } from "../../shared/helpers";
import type { EpochMs, IssueRecord, LivePreview } from "../../shared/types";
import { CalendarIcon, ClockIcon, PlusIcon } from "../components/icons";
import { TicketPicker } from "../components/ticket-picker";
import {
  addMinutes,
  endIsNextDay,
  entrySpan,
  fixMinuteWrap,
  formatTotal,
  leadingMinutes,
  nextAfterSave,
  QUICK_DURATIONS,
  TIME_INPUT_MODE_KEY,
  totalMinutes,
  type TimeInputMode,
} from "./entry-times";

export interface AddEntryPanelProps {
  onSaved?: (startedAtMs: EpochMs) => void;
  onClose: () => void;
  initialDate?: string;
  initialStartTime?: string;
  initialEndTime?: string;
  initialDurationMinutes?: number;
  onPreviewChange?: (preview: LivePreview) => void;
}

const modeOf = (stored: string | null): TimeInputMode => (stored === "duration" ? "duration" : "endtime");
const nowClock = () => dayjs().format("HH:mm");
const today = () => dayjs().format("YYYY-MM-DD");
const showDay = (day: string) => {
  const d = dayjs(day, "YYYY-MM-DD");
  return /^\d{4}-\d{2}-\d{2}$/.test(day) && d.isValid() ? d.format("DD/MM/YYYY") : day;
};

export function AddEntryPanel({
  onSaved,
  onClose,
  initialDate,
  initialStartTime,
  initialEndTime,
  initialDurationMinutes,
  onPreviewChange,
}: AddEntryPanelProps) {
  const mode = modeOf(useStoredValue(TIME_INPUT_MODE_KEY));
  const [issue, setIssue] = useState<IssueRecord | null>(null);
  const [day, setDay] = useState(() => initialDate ?? today());
  const [startTime, setStartTime] = useState(() => initialStartTime ?? nowClock());
  const [endTime, setEndTime] = useState(() => initialEndTime ?? nowClock());
  const [durationText, setDurationText] = useState(() =>
    initialDurationMinutes === undefined ? "0" : String(initialDurationMinutes),
  );
  const [comment, setComment] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [pickerGeneration, setPickerGeneration] = useState(0);
  const [dateOpen, setDateOpen] = useState(false);
  const dateAnchor = useRef<HTMLDivElement>(null);
  const createWorklog = useCreateWorklog();
  const createDraft = useCreateDraftWorklog();
  const saving = createWorklog.isPending || createDraft.isPending;

  useEffect(() => {
    onPreviewChange?.({ dateStr: day, startTime, endTime });
  }, [onPreviewChange, day, startTime, endTime]);
  useEffect(() => {
    if (!onPreviewChange) return;
    return () => onPreviewChange(null);
  }, [onPreviewChange]);

  // In duration mode the end follows the start and the duration.
  const follow = (start: string, text: string) => {
    const minutes = leadingMinutes(text);
    if (mode !== "duration" || minutes === null || minutes < 0) return;
    const end = addMinutes(start, minutes);
    if (end !== null) setEndTime(end);
  };
  const changeStart = (value: string) => {
    const next = fixMinuteWrap(startTime, value);
    setStartTime(next);
    follow(next, durationText);
  };
  const changeDuration = (text: string) => {
    setDurationText(text);
    follow(startTime, text);
  };
  const quick = (minutes: number) => {
    if (mode === "duration") return changeDuration(String(minutes));
    const end = addMinutes(startTime, minutes);
    if (end !== null) setEndTime(end);
  };

  const fields = { mode, day, startTime, endTime, durationText };
  const total = totalMinutes(fields);
  const nextDay = mode === "endtime" && endIsNextDay(startTime, endTime);

  const save = async () => {
    setError(null);
    const span = entrySpan(fields);
    if (span === null) return setError(mode === "duration" ? "Invalid start time" : "Invalid duration");
    if (!Number.isFinite(span.durationSec) || span.durationSec <= 0) return setError("Invalid duration");
    const values = {
      startedAtMs: span.startMs,
      durationSec: span.durationSec,
      comment: comment === "" ? null : comment,
    };
    try {
      if (issue) await createWorklog.mutateAsync({ issueId: issue.issueId, ...values });
      else await createDraft.mutateAsync(values);
    } catch (err) {
      setError(userErrorText(err));
      return;
    }
    onSaved?.(span.startMs);
    const next = nextAfterSave(fields, span);
    setIssue(null);
    setPickerGeneration((g) => g + 1);
    setComment("");
    setDay(next.day);
    setStartTime(next.startTime);
    setEndTime(
      mode === "duration"
        ? (addMinutes(next.startTime, leadingMinutes(durationText) ?? 0) ?? next.endTime)
        : next.endTime,
    );
  };

  const reset = () => {
    setIssue(null);
    setDay(today());
    setStartTime(nowClock());
    setEndTime(nowClock());
    setDurationText("0");
    setComment("");
    setError(null);
    setPickerGeneration((g) => g + 1);
    onClose();
  };

  const timeInput = (label: string, value: string, onChange: (v: string) => void) => (
    // A text field of "HH:mm", not the engine's time field: that one shows "01:23 AM" under a
    // 12-hour locale, and every other time of the program is on the 24-hour clock.
    <Input
      size="sm"
      value={value}
      placeholder="HH:mm"
      startDecorator={<ClockIcon size={14} />}
      slotProps={{ input: { "aria-label": label, inputMode: "numeric", maxLength: 5 } }}
      onChange={(e) => onChange(filterTimeInput(e.target.value))}
      sx={{ flex: 1, minWidth: 0, "& input": { fontVariantNumeric: "tabular-nums", minWidth: 0 } }}
    />
  );

  return (
    <Box data-add-entry-panel="" sx={{ display: "flex", flexDirection: "column", height: "100%", p: 2 }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1.5, mb: 2 }}>
        <Box
          sx={{
            width: 40,
            height: 40,
            borderRadius: "md",
            display: "grid",
            placeItems: "center",
            bgcolor: "primary.solidBg",
            color: "primary.solidColor",
          }}
        >
          <PlusIcon size={18} />
        </Box>
        <Box sx={{ flex: 1 }}>
          <Typography level="title-md" component="h2">
            Add entry
          </Typography>
          <Typography level="body-xs" sx={{ color: "text.tertiary" }}>
            Log time you’ve spend
          </Typography>
        </Box>
        <IconButton size="sm" variant="plain" aria-label="Close" onClick={reset} sx={{ width: 32, height: 32 }}>
          ✕
        </IconButton>
      </Box>
      <Stack spacing={2.5} sx={{ flex: 1 }}>
        <TicketPicker key={pickerGeneration} value={issue} onChange={setIssue} autoFocus selectedValuePreview />
        <FormControl>
          <FormLabel>Date</FormLabel>
          <Box ref={dateAnchor}>
            <Input
              size="sm"
              readOnly
              value={showDay(day)}
              startDecorator={<CalendarIcon size={14} />}
              slotProps={{ input: { "aria-label": "Date", onClick: () => setDateOpen((o) => !o) } }}
              sx={{ "& input": { cursor: "pointer" } }}
            />
          </Box>
          <DatePopover
            value={day}
            anchorRef={dateAnchor}
            open={dateOpen}
            onClose={() => setDateOpen(false)}
            onChange={(d) => {
              setDay(d);
              follow(startTime, durationText);
            }}
          />
        </FormControl>
        <FormControl>
          <FormLabel>{mode === "endtime" ? "Start & end time" : "Start time & duration"}</FormLabel>
          <Box sx={{ display: "grid", gridTemplateColumns: "repeat(6, 1fr)", gap: 0.5, mb: 1 }}>
            {QUICK_DURATIONS.map((q) => (
              <Button
                key={q.label}
                size="sm"
                variant="outlined"
                color="neutral"
                onClick={() => quick(q.minutes)}
                sx={{ minWidth: 0, px: 0, fontVariantNumeric: "tabular-nums" }}
              >
                {q.label}
              </Button>
            ))}
          </Box>
          <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
            {timeInput("Start time", startTime, changeStart)}
            <Typography aria-hidden>→</Typography>
            {mode === "endtime" ? (
              timeInput("End time", endTime, (v) => setEndTime(fixMinuteWrap(endTime, v)))
            ) : (
              <Input
                type="number"
                size="sm"
                value={durationText}
                endDecorator="min"
                slotProps={{ input: { "aria-label": "Duration in minutes", min: 1 } }}
                onChange={(e) => changeDuration(e.target.value)}
                sx={{ flex: 1 }}
              />
            )}
          </Box>
        </FormControl>
        <FormControl>
          <FormLabel>Comment (optional)</FormLabel>
          <Textarea minRows={2} size="sm" value={comment} onChange={(e) => setComment(e.target.value)} />
        </FormControl>
        {nextDay && (
          <Typography level="body-sm" startDecorator={<CalendarIcon size={14} />} sx={{ color: "primary.plainColor" }}>
            End time is on the next day
          </Typography>
        )}
        {error && (
          <Alert color="danger" variant="soft" role="alert">
            {error}
          </Alert>
        )}
      </Stack>
      <Box sx={{ display: "flex", alignItems: "flex-end", justifyContent: "space-between", pt: 2 }}>
        <Box>
          <Typography level="h4" data-testid="entry-total">
            {formatTotal(total)}
          </Typography>
          <Typography level="body-xs" sx={{ color: "text.tertiary" }}>
            Total duration
          </Typography>
        </Box>
        <LoadingButton loading={saving} onClick={() => void save()}>
          {issue ? "Save entry" : "Save draft"}
        </LoadingButton>
      </Box>
    </Box>
  );
}
