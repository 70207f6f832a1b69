// The settings screen's tables and small rules: sections, option lists, the hourly-rate text,
// the working-day mask, extension presence and the palette previews' colours.
import type { PaletteKey } from "../../theme/palettes";

export const SETTINGS_SECTIONS = [
  { id: "profile", label: "Profile" },
  { id: "general", label: "General" },
  { id: "reporting", label: "Reporting" },
  { id: "goals", label: "Goals" },
  { id: "theme", label: "Appearance" },
  { id: "extensions", label: "Extensions" },
  { id: "updates", label: "Updates" },
  { id: "jira", label: "Connection Setup" },
] as const;
export type SectionId = (typeof SETTINGS_SECTIONS)[number]["id"];

export const SHOW_TIMELINE_KEY = "show-timeline";
export const TIME_INPUT_MODE_KEY = "time-input-mode";
export const REINDEX_INTERVAL_KEY = "reindex-interval";
export const WIDGET_FORMAT_KEY = "widget-time-format";
export const DAILY_HOURS_GOAL_KEY = "daily-hours-goal";

export const WIDGET_FORMAT_OPTIONS = [
  { value: "hh:mm:ss", example: "01:15:05", description: "hh:mm:ss" },
  { value: "hh:mm", example: "01:15", description: "hh:mm" },
  { value: "hm_long", example: "1h 15m 05s", description: "h m s" },
  { value: "h_long", example: "1h 15m", description: "h m" },
] as const;

export const REINDEX_INTERVAL_OPTIONS = [
  { value: "15m", label: "Every 15 minutes" },
  { value: "30m", label: "Every 30 minutes" },
  { value: "1h", label: "Every hour" },
  { value: "2h", label: "Every 2 hours" },
  { value: "12h", label: "Every 12 hours" },
  { value: "24h", label: "Every 24 hours" },
] as const;

export const CURRENCIES = [
  { value: "CZK", label: "CZK — Czech koruna" },
  { value: "EUR", label: "EUR — Euro" },
  { value: "USD", label: "USD — US dollar" },
  { value: "GBP", label: "GBP — British pound" },
  { value: "PLN", label: "PLN — Polish zloty" },
] as const;
export const DEFAULT_CURRENCY = "CZK";

export const WEEKDAY_CHECKBOXES = [
  { label: "Mon", weekday: 1 },
  { label: "Tue", weekday: 2 },
  { label: "Wed", weekday: 3 },
  { label: "Thu", weekday: 4 },
  { label: "Fri", weekday: 5 },
  { label: "Sat", weekday: 6 },
  { label: "Sun", weekday: 0 },
] as const;

export const DUAL_PALETTES: readonly PaletteKey[] = ["czech", "aurora", "sakura", "cyber", "nordic"];

export const EXTENSION_HEARTBEAT_MAX_AGE_MS = 35_000;
export const EXTENSION_POLL_MS = 10_000;
export const RATE_SAVE_DELAY_MS = 500;

/** What the hourly-rate field keeps of a typed text: digits and the first "." or ",". */
export function filterRateInput(text: string): string {
  let separator = false;
  let kept = "";
  for (const ch of text) {
    if (ch >= "0" && ch <= "9") kept += ch;
    else if ((ch === "." || ch === ",") && !separator) {
      separator = true;
      kept += ch;
    }
  }
  return kept;
}

/** The rate a field's text stands for: null when empty, NaN when it is no number. */
export function parseRate(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  return Number(trimmed.replace(",", "."));
}

export const flipWeekday = (mask: number, weekday: number): number => mask ^ (1 << weekday);

/** Whether a heartbeat time (epoch ms, 0 for never) says an extension is there now. */
export const isExtensionPresent = (lastHeartbeat: number, now: number): boolean =>
  lastHeartbeat > 0 && now - lastHeartbeat < EXTENSION_HEARTBEAT_MAX_AGE_MS;

/** The ⌘I or Ctrl+I of the re-index shortcut, by the browser's platform. */
export const reindexShortcut = (userAgent: string): string =>
  userAgent.toLowerCase().includes("mac") ? "⌘I" : "Ctrl+I";

export interface PreviewTokens {
  primary: string;
  secondarySoft: string;
  body: string;
  surface: string;
  level1: string;
  divider: string;
  textPrimary: string;
  textSecondary: string;
  textTertiary: string;
}

type Row = [string, string, string, string, string, string, string, string, string];
const tokens = ([
  primary,
  secondarySoft,
  body,
  surface,
  level1,
  divider,
  textPrimary,
  textSecondary,
  textTertiary,
]: Row) => ({
  primary,
  secondarySoft,
  body,
  surface,
  level1,
  divider,
  textPrimary,
  textSecondary,
  textTertiary,
});

/** The nine colours each palette preview draws, per mode. */
export const PALETTE_PREVIEW_TOKENS: Record<PaletteKey, { light: PreviewTokens; dark: PreviewTokens }> = {
  oru: {
    light: tokens(["#00c0aa", "#c5f3e8", "#f2f6f5", "#ffffff", "#eaf0ee", "#d9e0de", "#0d1312", "#484f4d", "#767c7a"]),
    dark: tokens(["#00c0aa", "#0d2e28", "#141818", "#1a1f1e", "#222827", "#2a302f", "#dde2e1", "#8f9594", "#5e6463"]),
  },
  quillo: {
    light: tokens(["#c0c000", "#f2f280", "#f7f7ef", "#ffffff", "#f0f0e4", "#e0e0d4", "#121200", "#48483a", "#707060"]),
    dark: tokens(["#c0c000", "#282800", "#161610", "#1e1e16", "#262620", "#2e2e26", "#e8e8d8", "#929280", "#626254"]),
  },
  love: {
    light: tokens(["#c2185b", "#f9cee3", "#f5f2f3", "#ffffff", "#edeaeb", "#dedad9", "#120d0e", "#494242", "#756e6e"]),
    dark: tokens(["#c2185b", "#2e0c1c", "#171516", "#1e1b1c", "#262223", "#2e2a2b", "#e6e0e0", "#918b8b", "#615b5b"]),
  },
  halloween: {
    light: tokens(["#ff5625", "#ffd0c2", "#f6f6f6", "#ffffff", "#ebebeb", "#dadada", "#111111", "#494949", "#717171"]),
    dark: tokens(["#ff5625", "#3a1200", "#161616", "#202020", "#282828", "#323232", "#e2e2e2", "#9e9e9e", "#6a6a6a"]),
  },
  czech: {
    light: tokens(["#11457e", "#fbd5d6", "#f6f7f8", "#ffffff", "#ecedef", "#dbdee1", "#0e1012", "#494f55", "#70777e"]),
    dark: tokens(["#11457e", "#330506", "#141618", "#1c1f22", "#24272b", "#2e3236", "#dde0e3", "#969ea6", "#656d76"]),
  },
  aurora: {
    light: tokens(["#009E82", "#F4E0C0", "#F0F7F5", "#FFFFFF", "#D0E8E4", "#BDD8D3", "#1A3330", "#4A7570", "#709893"]),
    dark: tokens(["#00C9A7", "#332714", "#131E1C", "#1A2E2B", "#1E3330", "#2B4541", "#E2F0ED", "#7A9E99", "#5F817C"]),
  },
  sakura: {
    light: tokens(["#C04070", "#D8E5F8", "#FDF0F5", "#FFFFFF", "#F0D8E8", "#E4C2DA", "#28103A", "#704888", "#906CA0"]),
    dark: tokens(["#E879A0", "#202B42", "#1A1520", "#231832", "#2A1F38", "#3A2C4A", "#F0E6F5", "#9080AA", "#75688C"]),
  },
  cyber: {
    light: tokens(["#6AAB00", "#E5D0F5", "#F4F6F0", "#FFFFFF", "#DCE8C8", "#CBD9B8", "#1A2010", "#506040", "#728060"]),
    dark: tokens(["#A3E635", "#271C3C", "#111520", "#161D30", "#1A2035", "#28314A", "#E8F0D8", "#6A7A90", "#58677C"]),
  },
  nordic: {
    light: tokens(["#0AA8C0", "#F4E7B8", "#EEF7FA", "#FFFFFF", "#C8E8F0", "#B8DDE7", "#0A2030", "#286878", "#508894"]),
    dark: tokens(["#22D3EE", "#302914", "#0E1A22", "#122030", "#152330", "#22384A", "#DFF4F8", "#5A8898", "#4A7484"]),
  },
};

/** Writes a local-storage value and tells the views of this window, as the other window is told. */
export function writeAnnounced(key: string, value: string): void {
  localStorage.setItem(key, value);
  window.dispatchEvent(new StorageEvent("storage", { key, newValue: value }));
}
