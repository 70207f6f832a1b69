import Box from "@mui/joy/Box";
import Chip from "@mui/joy/Chip";
import Input from "@mui/joy/Input";
import Typography from "@mui/joy/Typography";
import { useRunningTimerNote } from "../hooks/use-running-timer-note";
import { LoadingButton } from "../shared/components/loading-button";
import { ClockIcon, StopIcon } from "./icons";
import type { PopoverTimer } from "./view-model";

export const NOTE_MAX_LENGTH = 1000;

export function TimerCard({ timer, stopping, onStop }: { timer: PopoverTimer; stopping: boolean; onStop: () => void }) {
  const { note, setNote, onFocus, onBlur } = useRunningTimerNote(
    timer.isRunning ? timer.comment : null,
    timer.isRunning,
  );

  if (!timer.isRunning)
    return (
      <Box
        data-testid="timer-card"
        sx={{
          mx: 1.5,
          p: 1.5,
          borderRadius: "md",
          display: "flex",
          alignItems: "center",
          gap: 1.25,
          bgcolor: "neutral.softBg",
          color: "neutral.softColor",
        }}
      >
        <Box
          sx={{
            width: 34,
            height: 34,
            borderRadius: "50%",
            display: "grid",
            placeItems: "center",
            bgcolor: "background.surface",
            flexShrink: 0,
          }}
        >
          <ClockIcon size={18} />
        </Box>
        <Box sx={{ minWidth: 0 }}>
          <Typography level="title-sm">No timer running</Typography>
          <Typography level="body-xs">Click an issue to start tracking</Typography>
        </Box>
      </Box>
    );

  const strong = timer.longSessionLevel === "strong";
  const tone = strong ? "warning" : "primary";
  return (
    <Box
      data-testid="timer-card"
      data-level={timer.longSessionLevel}
      sx={{
        mx: 1.5,
        p: 1.5,
        borderRadius: "md",
        display: "flex",
        flexDirection: "column",
        gap: 1,
        bgcolor: `${tone}.softBg`,
        color: `${tone}.softColor`,
      }}
    >
      <Box sx={{ display: "flex", alignItems: "baseline", justifyContent: "space-between" }}>
        <Typography level="body-xs" sx={{ color: "inherit", textTransform: "uppercase", fontWeight: 600 }}>
          Running
        </Typography>
        <Typography
          data-testid="elapsed"
          level="h4"
          sx={{ color: "inherit", fontVariantNumeric: "tabular-nums", fontWeight: 600 }}
        >
          {timer.elapsedLabel}
        </Typography>
      </Box>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1, minWidth: 0 }}>
        <Chip size="sm" variant="outlined" color={tone} sx={{ flexShrink: 0 }}>
          {timer.issueKey}
        </Chip>
        <Typography
          level="body-sm"
          title={timer.issueTitle || undefined}
          noWrap
          sx={{ color: "inherit", minWidth: 0, flex: 1 }}
        >
          {timer.issueTitle || "—"}
        </Typography>
      </Box>
      <Input
        size="sm"
        placeholder="Add a note…"
        value={note}
        onChange={(e) => setNote(e.target.value.slice(0, NOTE_MAX_LENGTH))}
        onFocus={onFocus}
        onBlur={onBlur}
        slotProps={{ input: { maxLength: NOTE_MAX_LENGTH, "aria-label": "Note" } }}
      />
      {timer.longSessionLevel !== "none" && (
        <Typography level="body-xs" color="warning">
          Long session · check if still active
        </Typography>
      )}
      <LoadingButton
        fullWidth
        size="sm"
        color={strong ? "warning" : "danger"}
        loading={stopping}
        disabled={stopping}
        startDecorator={<StopIcon />}
        onClick={onStop}
        // White text on the palettes' danger colour measures 4.26:1; the deeper shade reaches 4.5:1.
        sx={strong ? undefined : { bgcolor: "danger.solidHoverBg", "&:hover": { bgcolor: "danger.solidActiveBg" } }}
      >
        Stop timer
      </LoadingButton>
    </Box>
  );
}
