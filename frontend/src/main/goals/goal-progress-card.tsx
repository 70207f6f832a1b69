// One goal's progress: the logged time (with a running timer's time) against the goal, as a
// figure and a bar that turns green once the goal is reached.
import Box from "@mui/joy/Box";
import Card from "@mui/joy/Card";
import Typography from "@mui/joy/Typography";
import { formatDuration } from "../../shared/helpers";
import { cardProgress } from "./goal-data";

export interface GoalProgressCardProps {
  label: string;
  subtitle: string;
  loggedSeconds: number;
  goalSeconds: number;
  liveExtraSeconds?: number;
}

export function GoalProgressCard({
  label,
  subtitle,
  loggedSeconds,
  goalSeconds,
  liveExtraSeconds = 0,
}: GoalProgressCardProps) {
  const { total, percent, reached, goalText } = cardProgress(loggedSeconds, goalSeconds, liveExtraSeconds);
  return (
    <Card
      variant="outlined"
      data-reached={reached}
      aria-label={label}
      sx={{
        gap: 1.5,
        borderColor: reached ? "success.500" : undefined,
        transition: "border-color 200ms",
      }}
    >
      <Box sx={{ display: "flex", justifyContent: "space-between", alignItems: "flex-start", gap: 2 }}>
        <Box>
          <Typography fontWeight={600}>{label}</Typography>
          <Typography level="body-sm" textColor="text.secondary">
            {subtitle}
          </Typography>
        </Box>
        <Box sx={{ textAlign: "right" }}>
          <Typography
            level="h3"
            sx={{
              color: reached ? "success.plainColor" : "primary.plainColor",
              transition: "color 300ms",
              fontVariantNumeric: "tabular-nums",
            }}
          >
            {formatDuration(total)}
          </Typography>
          <Typography level="body-xs" textColor="text.tertiary">
            goal: {goalText}
          </Typography>
        </Box>
      </Box>
      <Box
        role="progressbar"
        aria-label={`${label} progress`}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(percent)}
        sx={{
          height: 10,
          borderRadius: 999,
          overflow: "hidden",
          bgcolor: reached ? "success.softBg" : "secondary.softBg",
        }}
      >
        {/* The width changes with every logged second: as a style of the element, not a new
            class (and style rule) for each value. */}
        <Box
          data-progress-fill=""
          style={{ width: `${percent}%` }}
          sx={{
            height: "100%",
            borderRadius: 999,
            bgcolor: reached ? "success.500" : "secondary.500",
            transition: "width 500ms cubic-bezier(0.34, 1.56, 0.64, 1)",
          }}
        />
      </Box>
      <Box sx={{ display: "flex", justifyContent: "space-between", fontVariantNumeric: "tabular-nums" }}>
        <Typography level="body-sm">
          {formatDuration(total)} / {goalText}
        </Typography>
        {reached ? (
          <Typography level="body-sm" fontWeight={600} sx={{ color: "success.plainColor" }}>
            ✓ Goal reached! +{formatDuration(total - goalSeconds)} extra
          </Typography>
        ) : (
          <Typography level="body-sm">{Math.round(percent)}%</Typography>
        )}
      </Box>
    </Card>
  );
}
