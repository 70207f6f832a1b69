// Stand-in for the palette's running-timer animation until the animation set lands: a 22 px
// pulsing dot in the palette's primary colour.
import Box from "@mui/joy/Box";

export function RunningAnimation() {
  return (
    <Box
      data-testid="running-animation"
      aria-hidden
      sx={{ width: 22, height: 22, flexShrink: 0, display: "grid", placeItems: "center" }}
    >
      <Box sx={{ width: 10, height: 10, borderRadius: "50%", bgcolor: "primary.500" }} />
    </Box>
  );
}
