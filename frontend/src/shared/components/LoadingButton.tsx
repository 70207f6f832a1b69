import Button, { type ButtonProps } from "@mui/joy/Button";
import { useColorScheme } from "@mui/joy/styles";
import { LottieLight } from "lottie-react";
import { usePalette } from "../../theme/use-palette";
import { pickLoadingAnimation, type AnimationMode } from "../animations/anim-map";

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
    <span
      data-loading-animation={`${anim.key}-${anim.mode}`}
      style={{ display: "inline-flex", width: 31, height: 9, flexShrink: 0 }}
    >
      {/* A block box: an inline SVG would sit on the text baseline and be clipped to a sliver. */}
      <LottieLight src={anim.data} loop autoplay style={{ display: "block", width: 31, height: 9 }} />
    </span>
  );
}

/** The library's button; while `loading`, the palette's loading dots are its indicator. */
export function LoadingButton({ loading = false, ...props }: LoadingButtonProps) {
  return <Button {...props} loading={loading} loadingIndicator={<LoadingDots />} />;
}
