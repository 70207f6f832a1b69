// The provider of a new time-tracking connection: only Jira (through Atlassian) is offered today.
import Box from "@mui/joy/Box";
import Typography from "@mui/joy/Typography";
import type { ComponentType } from "react";
import { AtlassianMark, ClockifyMark, FreeloMark, TogglMark } from "./provider-logos";

export type ProviderId = "jira" | "toggl" | "clockify" | "freelo";

export const PROVIDERS: { id: ProviderId; label: string; available: boolean; Logo: ComponentType }[] = [
  { id: "jira", label: "Atlassian", available: true, Logo: AtlassianMark },
  { id: "toggl", label: "Toggl", available: false, Logo: TogglMark },
  { id: "clockify", label: "Clockify", available: false, Logo: ClockifyMark },
  { id: "freelo", label: "Freelo", available: false, Logo: FreeloMark },
];

export function ProviderChooser({ onSelect }: { onSelect: (provider: "jira") => void }) {
  return (
    <Box sx={{ width: "100%", maxWidth: 400, px: 2, boxSizing: "border-box" }}>
      <Typography level="title-lg" sx={{ textAlign: "center", mb: 2 }}>
        Choose a provider
      </Typography>
      <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1.5 }}>
        {PROVIDERS.map(({ id, label, available, Logo }) => (
          <Box
            key={id}
            component="button"
            type="button"
            data-provider={id}
            data-main-action={available || undefined}
            // An unavailable tile is a disabled button: out of the Tab order and announced as such.
            disabled={!available}
            onClick={() => available && id === "jira" && onSelect("jira")}
            sx={{
              position: "relative",
              display: "flex",
              flexDirection: "column",
              alignItems: "center",
              gap: 1,
              p: 2,
              borderRadius: "md",
              border: "1px solid",
              borderColor: "neutral.outlinedBorder",
              bgcolor: "background.surface",
              color: "text.primary",
              font: "inherit",
              cursor: available ? "pointer" : "not-allowed",
              opacity: available ? 1 : 0.5,
              transition: "transform 0.1s, background-color 0.15s, border-color 0.15s",
              outline: "none",
              "&:focus-visible": { outline: "2px solid var(--joy-palette-focusVisible)", outlineOffset: "2px" },
              ...(available && {
                "&:hover": { borderColor: "primary.outlinedBorder", bgcolor: "background.level1" },
                "&:active": { transform: "scale(0.98)" },
              }),
            }}
          >
            <Box sx={{ width: 44, height: 44, borderRadius: "10px", overflow: "hidden" }}>
              <Logo />
            </Box>
            <Typography level="body-sm">{label}</Typography>
            {/* After the label, so that the tile is read as "Toggl Soon". */}
            {!available && (
              <Typography level="body-xs" sx={{ position: "absolute", top: 4, right: 6 }}>
                Soon
              </Typography>
            )}
          </Box>
        ))}
      </Box>
    </Box>
  );
}
