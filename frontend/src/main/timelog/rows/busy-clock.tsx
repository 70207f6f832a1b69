import Box from "@mui/joy/Box";
import { LottieLight } from "lottie-react";
import { pickClockAnimation } from "../../../shared/animations/clock";
import { usePalette } from "../../../theme/use-palette";

/** The palette's busy clock; each mount plays it from its first frame. */
export function BusyClock({ size }: { size: number }) {
  const anim = pickClockAnimation(usePalette());
  return (
    <Box
      component="span"
      role="progressbar"
      aria-label="Working"
      data-clock-animation={anim.key}
      sx={{ display: "inline-flex", width: size, height: size, flexShrink: 0, "& svg": { display: "block" } }}
    >
      <LottieLight src={anim.data} loop autoplay style={{ width: size, height: size }} />
    </Box>
  );
}
