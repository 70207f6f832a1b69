// The animated pieces the wizard shows: the particle field behind the indexing step and the
// trophy badge of the confirm step, played once per mount in the palette's colours.
import Box from "@mui/joy/Box";
import { lazy, Suspense } from "react";
import { pickTrophyAnimation, TROPHY_BADGE_SIZE_PX } from "../../shared/animations/trophy";

export { ParticleField, type ParticleFieldHandle } from "../components/particle-field";

const LottieLight = lazy(() => import("lottie-react").then((m) => ({ default: m.LottieLight })));

export function TrophyBadge({ palette }: { palette: string }) {
  const anim = pickTrophyAnimation(palette);
  return (
    <Box
      component="span"
      data-trophy={anim.key}
      aria-hidden
      sx={{
        display: "block",
        width: TROPHY_BADGE_SIZE_PX,
        height: TROPHY_BADGE_SIZE_PX,
        "& svg": { display: "block" },
      }}
    >
      <Suspense fallback={null}>
        <LottieLight
          src={anim.data}
          loop={false}
          autoplay
          style={{ display: "block", width: TROPHY_BADGE_SIZE_PX, height: TROPHY_BADGE_SIZE_PX }}
        />
      </Suspense>
    </Box>
  );
}
