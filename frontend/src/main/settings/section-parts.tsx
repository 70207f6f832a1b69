// What every settings section is built of: its title, a titled block and a choice card.
import Box from "@mui/joy/Box";
import Sheet from "@mui/joy/Sheet";
import Typography from "@mui/joy/Typography";
import { type ReactNode } from "react";

export function SectionTitle({ children }: { children: ReactNode }) {
  return (
    <Typography level="h4" component="h2" sx={{ mb: 1.5 }}>
      {children}
    </Typography>
  );
}

export function Block({ title, text, children }: { title: string; text?: ReactNode; children: ReactNode }) {
  return (
    <Box sx={{ py: 2 }}>
      <Typography level="title-sm" component="h3">
        {title}
      </Typography>
      {text && (
        <Typography level="body-sm" sx={{ color: "text.secondary", mt: 0.5, mb: 1.25 }}>
          {text}
        </Typography>
      )}
      {children}
    </Box>
  );
}

/** A choice card: a primary border and soft background while chosen. */
export function ChoiceCard({
  selected,
  onSelect,
  label,
  children,
}: {
  selected: boolean;
  onSelect: () => void;
  label: string;
  children: ReactNode;
}) {
  return (
    <Sheet
      component="button"
      type="button"
      aria-pressed={selected}
      aria-label={label}
      onClick={onSelect}
      variant="outlined"
      sx={{
        all: "unset",
        boxSizing: "border-box",
        cursor: "pointer",
        borderRadius: "md",
        border: "1px solid",
        borderColor: selected ? "primary.500" : "divider",
        bgcolor: selected ? "primary.softBg" : "background.surface",
        p: 1.25,
        display: "flex",
        flexDirection: "column",
        gap: 1,
        transition: "border-color 150ms, background-color 150ms",
        "&:hover": { borderColor: selected ? "primary.500" : "neutral.outlinedHoverBorder" },
        "&:focus-visible": { outline: "2px solid var(--joy-palette-focusVisible)", outlineOffset: 2 },
      }}
    >
      {children}
    </Sheet>
  );
}
