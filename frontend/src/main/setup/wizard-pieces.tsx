// The animated pieces the wizard shows: the particle field behind the indexing step and the
// trophy badge of the confirm step. Stand-ins with the same interface until the window's own
// drawings land: the field draws nothing and its blow-away resolves at once; the badge marks
// each play.
import Box from "@mui/joy/Box";
import { forwardRef, useImperativeHandle } from "react";

export interface ParticleFieldHandle {
  blowAway(): Promise<void>;
}

export const ParticleField = forwardRef<ParticleFieldHandle, { palette: string }>(function ParticleField(
  { palette },
  ref,
) {
  useImperativeHandle(ref, () => ({ blowAway: () => Promise.resolve() }), []);
  return <Box data-particles={palette} sx={{ position: "absolute", inset: 0 }} />;
});

/** Plays the palette's trophy once; a new mount plays it again. */
export function TrophyBadge({ palette }: { palette: string }) {
  return <Box component="span" data-trophy={palette} aria-hidden sx={{ width: 28, height: 28, display: "block" }} />;
}
