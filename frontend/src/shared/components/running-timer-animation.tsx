import Box from "@mui/joy/Box";
import { LottieLight } from "lottie-react";
import { usePalette } from "../../theme/use-palette";
import {
  pickRunningTimerAnimation,
  RUNNING_TIMER_SEGMENT,
  RUNNING_TIMER_SIZE_PX,
  RUNNING_TIMER_SPEED,
} from "../animations/running-timer";

/** The palette's spinning clock beside a running timer, looping for as long as it is shown. */
export function RunningTimerAnimation() {
  const anim = pickRunningTimerAnimation(usePalette());
  const size = RUNNING_TIMER_SIZE_PX;
  return (
    <Box
      component="span"
      data-running-timer-animation={anim.key}
      sx={{ display: "inline-flex", width: size, height: size, flexShrink: 0, "& svg": { display: "block" } }}
    >
      <LottieLight
        src={anim.data}
        loop
        autoplay
        segment={RUNNING_TIMER_SEGMENT}
        speed={RUNNING_TIMER_SPEED}
        style={{ display: "block", width: size, height: size }}
      />
    </Box>
  );
}
