import Box from "@mui/joy/Box";

const BARS = [1, 0.82, 0.64, 0.46, 0.28, 0.1];

/** Six fading placeholder bars while a period loads. */
export function TimeLogSkeleton() {
  return (
    <Box data-timelog-skeleton="" aria-busy="true" sx={{ display: "flex", flexDirection: "column", gap: 1 }}>
      {BARS.map((opacity) => (
        <Box
          key={opacity}
          sx={(theme) => ({
            height: 46,
            borderRadius: "md",
            opacity,
            bgcolor: "background.level2",
            [theme.getColorSchemeSelector("dark")]: {
              bgcolor: `color-mix(in srgb, ${theme.vars.palette.background.body} 88%, ${theme.vars.palette.primary[500]} 12%)`,
            },
          })}
        />
      ))}
    </Box>
  );
}
