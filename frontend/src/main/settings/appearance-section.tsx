// Mode, palette, the tray's time format and sharing the theme across devices.
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import ButtonGroup from "@mui/joy/ButtonGroup";
import Divider from "@mui/joy/Divider";
import { useColorScheme } from "@mui/joy/styles";
import Switch from "@mui/joy/Switch";
import Typography from "@mui/joy/Typography";
import { useEffect, useRef, useState } from "react";
import { setAppIcon, setWidgetFormat } from "../../api/commands";
import { useConfig } from "../../config/config-provider";
import { useStoredValue } from "../../hooks/use-stored-value";
import { choosePalette, useChooseMode } from "../../theme/appearance";
import { PALETTES, isPaletteKey, type PaletteKey } from "../../theme/palettes";
import { effectiveDark, MODE_STORAGE_KEY, storedMode, type ColourMode } from "../../theme/storage";
import { usePalette } from "../../theme/use-palette";
import { ChoiceCard, SectionTitle } from "./section-parts";
import {
  DUAL_PALETTES,
  PALETTE_PREVIEW_TOKENS,
  WIDGET_FORMAT_KEY,
  WIDGET_FORMAT_OPTIONS,
  writeAnnounced,
  type PreviewTokens,
} from "./settings-model";

const MODES: { mode: ColourMode; label: string; icon: string }[] = [
  {
    mode: "light",
    label: "Light",
    icon: "M12 4v2M12 18v2M4 12h2M18 12h2M6.3 6.3l1.4 1.4M16.3 16.3l1.4 1.4M6.3 17.7l1.4-1.4M16.3 7.7l1.4-1.4",
  },
  { mode: "dark", label: "Dark", icon: "M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5Z" },
  { mode: "system", label: "System", icon: "M4 5h16v11H4zM9 20h6M12 16v4" },
];

function ModeIcon({ mode, d }: { mode: ColourMode; d: string }) {
  return (
    <svg
      aria-hidden
      width={20}
      height={20}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {mode === "light" && <circle cx="12" cy="12" r="3.5" />}
      <path d={d} />
    </svg>
  );
}

/** A miniature window drawn in a palette's own preview colours. */
export function PalettePreview({ tokens }: { tokens: PreviewTokens }) {
  return (
    <Box
      aria-hidden
      sx={{
        aspectRatio: "16 / 11",
        borderRadius: "6px",
        overflow: "hidden",
        bgcolor: tokens.body,
        display: "flex",
        flexDirection: "column",
      }}
    >
      <Box
        sx={{
          height: "20%",
          bgcolor: tokens.surface,
          borderBottom: `1px solid ${tokens.divider}`,
          display: "flex",
          alignItems: "center",
          gap: "6%",
          px: "6%",
        }}
      >
        <Box sx={{ width: "40%", height: "34%", borderRadius: 2, bgcolor: tokens.level1 }} />
        <Box sx={{ width: "14%", height: "44%", borderRadius: 2, bgcolor: tokens.primary, ml: "auto" }} />
      </Box>
      <Box sx={{ display: "flex", gap: "4%", alignItems: "center", px: "6%", py: "4%" }}>
        <Box sx={{ width: "30%", height: 5, borderRadius: 2, bgcolor: tokens.textPrimary }} />
        <Box sx={{ width: "18%", height: 5, borderRadius: 2, bgcolor: tokens.level1 }} />
        <Box sx={{ width: "12%", height: 5, borderRadius: 2, bgcolor: tokens.primary, ml: "auto" }} />
      </Box>
      {[62, 48, 71].map((width) => (
        <Box
          key={width}
          sx={{
            mx: "6%",
            mb: "3%",
            p: "2.5%",
            bgcolor: tokens.surface,
            border: `1px solid ${tokens.divider}`,
            borderRadius: 2,
            display: "flex",
            alignItems: "center",
            gap: "4%",
          }}
        >
          <Box sx={{ width: 8, height: 8, borderRadius: 2, bgcolor: tokens.secondarySoft, flexShrink: 0 }} />
          <Box sx={{ width: `${width}%`, height: 3, borderRadius: 2, bgcolor: tokens.textSecondary }} />
          <Box sx={{ width: "12%", height: 3, borderRadius: 2, bgcolor: tokens.textTertiary, ml: "auto" }} />
        </Box>
      ))}
    </Box>
  );
}

const groupOf = (key: string): "mono" | "dual" => (DUAL_PALETTES.includes(key as PaletteKey) ? "dual" : "mono");
const modeText = (): ColourMode => (localStorage.getItem(MODE_STORAGE_KEY) ? storedMode() : "system");

export function AppearanceSection() {
  const palette = usePalette();
  const { mode, systemMode } = useColorScheme();
  const chooseMode = useChooseMode();
  const config = useConfig();
  const [group, setGroup] = useState<"mono" | "dual">(() => groupOf(palette));
  const format = useStoredValue(WIDGET_FORMAT_KEY) ?? "hh:mm:ss";
  // A palette chosen anywhere moves the group toggle to its group.
  const [shownPalette, setShownPalette] = useState(palette);
  if (shownPalette !== palette) {
    setShownPalette(palette);
    setGroup(groupOf(palette));
  }
  const currentMode: ColourMode = mode === "light" || mode === "dark" ? mode : "system";
  const dark = currentMode === "system" ? systemMode === "dark" : currentMode === "dark";
  const tokensMode = dark ? "dark" : "light";

  // The tray's format and icon follow what is stored once the main window starts.
  const announced = useRef(false);
  useEffect(() => {
    if (announced.current) return;
    announced.current = true;
    setWidgetFormat(localStorage.getItem(WIDGET_FORMAT_KEY) ?? "hh:mm:ss").catch(() => undefined);
    const m = modeText();
    setAppIcon(palette, effectiveDark(m), m).catch(() => undefined);
  }, [palette]);

  const pickPalette = (key: PaletteKey) => {
    choosePalette(key);
    config.syncThemePayload(key, modeText());
  };
  const pickFormat = (value: string) => {
    writeAnnounced(WIDGET_FORMAT_KEY, value);
    setWidgetFormat(value).catch(() => undefined);
  };
  const listed = PALETTES.filter((p) => groupOf(p.key) === group);

  return (
    <Box>
      <SectionTitle>Appearance</SectionTitle>
      <Box sx={{ py: 2 }}>
        <Typography level="title-sm" component="h3" sx={{ mb: 1.25 }}>
          Theme
        </Typography>
        <Box sx={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 1.5 }}>
          {MODES.map((m) => (
            <ChoiceCard
              key={m.mode}
              label={m.label}
              selected={currentMode === m.mode}
              onSelect={() => chooseMode(m.mode)}
            >
              <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
                <ModeIcon mode={m.mode} d={m.icon} />
                <Typography level="body-sm">{m.label}</Typography>
              </Box>
            </ChoiceCard>
          ))}
        </Box>
      </Box>
      <Divider />
      <Box sx={{ py: 2 }}>
        <Box sx={{ display: "flex", alignItems: "center", mb: 1.25 }}>
          <Typography level="title-sm" component="h3" sx={{ flex: 1 }}>
            Color palette
          </Typography>
          <ButtonGroup size="sm" aria-label="Palette color mode">
            {(["mono", "dual"] as const).map((g) => (
              <Button
                key={g}
                aria-pressed={group === g}
                variant={group === g ? "solid" : "outlined"}
                color={group === g ? "primary" : "neutral"}
                onClick={() => setGroup(g)}
              >
                {g === "mono" ? "Mono" : "Dual"}
              </Button>
            ))}
          </ButtonGroup>
        </Box>
        <Box sx={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 1.5 }}>
          {listed.map((p) => {
            const selected = isPaletteKey(palette) ? palette === p.key : p.key === "oru";
            return (
              <ChoiceCard key={p.key} label={p.name} selected={selected} onSelect={() => pickPalette(p.key)}>
                <PalettePreview tokens={PALETTE_PREVIEW_TOKENS[p.key][tokensMode]} />
                <Box sx={{ display: "flex", alignItems: "center", gap: 0.75 }}>
                  <Box
                    sx={{
                      width: 8,
                      height: 8,
                      borderRadius: "50%",
                      bgcolor: PALETTE_PREVIEW_TOKENS[p.key].light.primary,
                    }}
                  />
                  <Typography
                    level="body-xs"
                    sx={{ fontWeight: selected ? 700 : 400, color: selected ? "primary.plainColor" : "text.primary" }}
                  >
                    {p.name}
                  </Typography>
                </Box>
              </ChoiceCard>
            );
          })}
        </Box>
      </Box>
      <Divider />
      <Box sx={{ py: 2 }}>
        <Typography level="title-sm" component="h3">
          Widget
        </Typography>
        <Typography level="body-sm" sx={{ color: "text.secondary", mt: 0.5, mb: 1.25 }}>
          Time format shown beside the tray icon.
        </Typography>
        <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1.5 }}>
          {WIDGET_FORMAT_OPTIONS.map((o) => (
            <ChoiceCard
              key={o.value}
              label={`${o.example} ${o.description}`}
              selected={format === o.value}
              onSelect={() => pickFormat(o.value)}
            >
              <Typography level="title-md" sx={{ fontVariantNumeric: "tabular-nums" }}>
                {o.example}
              </Typography>{" "}
              <Typography level="body-xs" sx={{ color: "text.tertiary" }}>
                {o.description}
              </Typography>
            </ChoiceCard>
          ))}
        </Box>
      </Box>
      <Divider />
      <Box sx={{ py: 2, display: "flex", alignItems: "center", gap: 2 }}>
        <Box sx={{ flex: 1 }}>
          <Typography level="title-sm" component="h3" id="share-theme-label">
            Share theme across devices
          </Typography>
          <Typography level="body-sm" sx={{ color: "text.secondary", mt: 0.5 }}>
            When on, your palette and dark/light mode are synced in real time to all devices where you&apos;re signed
            in.
          </Typography>
        </Box>
        <Switch
          checked={config.appConfig.shareTheme}
          slotProps={{ input: { "aria-labelledby": "share-theme-label" } }}
          onChange={(e) => {
            config.setShareTheme(e.target.checked);
            if (e.target.checked) config.syncThemePayload(palette, modeText());
          }}
        />
      </Box>
    </Box>
  );
}
