import Box from "@mui/joy/Box";
import Button, { type ButtonProps } from "@mui/joy/Button";
import { useColorScheme } from "@mui/joy/styles";
import { lazy, Suspense } from "react";
import { usePalette } from "../../theme/use-palette";
import { pickLoadingAnimation, type AnimationMode } from "../animations/anim-map";

// The animation player is a large library that only a busy button needs: it loads on first use.
const LottieLight = lazy(() => import("lottie-react").then((m) => ({ default: m.LottieLight })));

export type LoadingButtonProps = ButtonProps & { loading?: boolean };

function useAnimationMode(): AnimationMode {
  const { mode, systemMode } = useColorScheme();
  const effective = mode === "system" ? systemMode : mode;
  return effective === "dark" ? "dark" : "light";
}

export function LoadingDots() {
  const palette = usePalette();
  const mode = useAnimationMode();
  const anim = pickLoadingAnimation(palette, mode);
  return (
    <Box
      component="span"
      data-loading-animation={`${anim.key}-${anim.mode}`}
      // Block boxes all the way down: an inline SVG sits on the text baseline, below its 9 px box,
      // and the button clips it to a sliver.
      sx={{ display: "inline-flex", width: 31, height: 9, flexShrink: 0, "& svg": { display: "block" } }}
    >
      <Suspense fallback={null}>
        <LottieLight src={anim.data} loop autoplay style={{ display: "block", width: 31, height: 9 }} />
      </Suspense>
    </Box>
  );
}

/** The library's button; while `loading`, the palette's loading dots are its indicator. */
export function LoadingButton({ loading = false, ...props }: LoadingButtonProps) {
  return <Button {...props} loading={loading} loadingIndicator={<LoadingDots />} />;
}
