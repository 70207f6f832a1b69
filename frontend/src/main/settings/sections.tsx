// The settings sections of view preferences, reporting, goals, extensions and updates.
import Alert from "@mui/joy/Alert";
import Box from "@mui/joy/Box";
import Checkbox from "@mui/joy/Checkbox";
import Chip from "@mui/joy/Chip";
import Divider from "@mui/joy/Divider";
import FormControl from "@mui/joy/FormControl";
import FormHelperText from "@mui/joy/FormHelperText";
import FormLabel from "@mui/joy/FormLabel";
import Input from "@mui/joy/Input";
import Link from "@mui/joy/Link";
import Option from "@mui/joy/Option";
import Radio from "@mui/joy/Radio";
import RadioGroup from "@mui/joy/RadioGroup";
import Select from "@mui/joy/Select";
import Sheet from "@mui/joy/Sheet";
import Stack from "@mui/joy/Stack";
import Switch from "@mui/joy/Switch";
import Typography from "@mui/joy/Typography";
import { useEffect, useRef, useState, type ChangeEvent, type CSSProperties, type ReactNode } from "react";
import {
  getConfig,
  getDailyGoal,
  getExtensionLastHeartbeat,
  getRegionCode,
  openUrl,
  saveConfig,
  setDailyGoal,
} from "../../api/commands";
import { checkForUpdate, getAppVersion, type UpdateOffer } from "../../api/updater";
import { useConfig } from "../../config/ConfigProvider";
import { HOLIDAY_REGIONS, normalizeRegionCode } from "../../config/holidays";
import { useCoreEvent } from "../../hooks/use-core-event";
import { LoadingButton } from "../../shared/components/LoadingButton";
import { EXTENSION_URLS } from "../../shared/extension-links";
import { useToast } from "../../shared/components/Toast";
import { errorMessage, userErrorText } from "../../shared/helpers";
import { isAutoUpdateCheckEnabled, setAutoUpdateCheck } from "../updates/auto-check";
import { installUpdateOnce, useUpdateInstalling } from "../updates";
import {
  CURRENCIES,
  DAILY_HOURS_GOAL_KEY,
  DEFAULT_CURRENCY,
  EXTENSION_POLL_MS,
  RATE_SAVE_DELAY_MS,
  REINDEX_INTERVAL_KEY,
  REINDEX_INTERVAL_OPTIONS,
  SHOW_TIMELINE_KEY,
  TIME_INPUT_MODE_KEY,
  WEEKDAY_CHECKBOXES,
  filterRateInput,
  flipWeekday,
  isExtensionPresent,
  parseRate,
  reindexShortcut,
  writeAnnounced,
} from "./settings-model";

export function SectionTitle({ children }: { children: ReactNode }) {
  return (
    <Typography level="h4" component="h2" sx={{ mb: 1.5 }}>
      {children}
    </Typography>
  );
}

function Block({ title, text, children }: { title: string; text?: ReactNode; children: ReactNode }) {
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

const Lines = () => (
  <Stack spacing={0.5} aria-hidden>
    {[80, 62, 70].map((w) => (
      <Box key={w} sx={{ height: 4, width: `${w}%`, borderRadius: 2, bgcolor: "neutral.300" }} />
    ))}
  </Stack>
);

function TimelineDrawing() {
  return (
    <Box aria-hidden sx={{ position: "relative", height: 16, mb: 0.5 }}>
      <Box sx={{ position: "absolute", top: 7, left: 0, right: 0, height: 2, bgcolor: "neutral.200" }} />
      {[0, 25, 50, 75, 100].map((at) => (
        <Box
          key={at}
          sx={{ position: "absolute", top: 4, left: `${at}%`, width: "1px", height: 8, bgcolor: "neutral.300" }}
        />
      ))}
      {[
        [8, 18],
        [32, 14],
        [60, 22],
      ].map(([left, width]) => (
        <Box
          key={left}
          sx={{
            position: "absolute",
            top: 2,
            left: `${left}%`,
            width: `${width}%`,
            height: 12,
            borderRadius: 3,
            bgcolor: "primary.400",
          }}
        />
      ))}
    </Box>
  );
}

/** The value of a local-storage key, following "storage" events for it in this window. */
function useStoredValue(key: string, fallback: string): [string, (value: string) => void] {
  const [value, setValue] = useState(() => localStorage.getItem(key) ?? fallback);
  useEffect(() => {
    const follow = (e: StorageEvent) => {
      if (e.key === key) setValue(e.newValue ?? fallback);
    };
    window.addEventListener("storage", follow);
    return () => window.removeEventListener("storage", follow);
  }, [key, fallback]);
  const write = (next: string) => {
    setValue(next);
    writeAnnounced(key, next);
  };
  return [value, write];
}

export function GeneralSection() {
  const [timeline, setTimeline] = useStoredValue(SHOW_TIMELINE_KEY, "true");
  const [inputMode, setInputMode] = useStoredValue(TIME_INPUT_MODE_KEY, "endtime");
  const [interval, setInterval] = useStoredValue(REINDEX_INTERVAL_KEY, "1h");
  return (
    <Box>
      <SectionTitle>General</SectionTitle>
      <Block title="Day timeline" text="Show or hide the visual day timeline above the entry rows.">
        <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1.5 }}>
          <ChoiceCard label="Visible" selected={timeline !== "false"} onSelect={() => setTimeline("true")}>
            <TimelineDrawing />
            <Lines />
            <Typography level="body-sm">Visible</Typography>
          </ChoiceCard>
          <ChoiceCard label="Hidden" selected={timeline === "false"} onSelect={() => setTimeline("false")}>
            <Lines />
            <Typography level="body-sm">Hidden</Typography>
          </ChoiceCard>
        </Box>
      </Block>
      <Divider />
      <Block
        title="Time input style"
        text="When adding an entry, choose whether you prefer to set an end time or a duration."
      >
        <RadioGroup name="time-input-mode" value={inputMode} onChange={(e) => setInputMode(e.target.value)}>
          <Radio value="endtime" label="End time — pick when the work ended" />
          <Radio value="duration" label="Duration — enter the number of minutes" />
        </RadioGroup>
      </Block>
      <Divider />
      <Block
        title="Auto re-index interval"
        text="How often Jira issues are automatically re-indexed in the background."
      >
        <Select
          aria-label="Auto re-index interval"
          value={interval}
          onChange={(_, v) => v && setInterval(v)}
          sx={{ maxWidth: 240 }}
        >
          {REINDEX_INTERVAL_OPTIONS.map((o) => (
            <Option key={o.value} value={o.value}>
              {o.label}
            </Option>
          ))}
        </Select>
        <Typography level="body-xs" sx={{ mt: 1, color: "text.tertiary" }}>
          You can also re-index anytime by clicking the index icon in the sidebar or pressing{" "}
          <Box component="span" sx={{ fontFamily: "monospace", fontWeight: 700 }}>
            {reindexShortcut(navigator.userAgent)}
          </Box>
          .
        </Typography>
      </Block>
    </Box>
  );
}

interface StoredConnection {
  baseUrl: string;
  email: string;
  apiToken: string;
}

export function ReportingSection() {
  const [rate, setRate] = useState("");
  const [currency, setCurrency] = useState<string>(DEFAULT_CURRENCY);
  const [error, setError] = useState<string | null>(null);
  // The connection as the core stores it now: a save of the rate carries it unchanged.
  const stored = useRef<StoredConnection>({ baseUrl: "", email: "", apiToken: "" });
  const [changes, setChanges] = useState(0);
  const typed = useRef(false);

  useEffect(() => {
    let live = true;
    getConfig().then(
      (config) => {
        if (!live) return;
        stored.current = { baseUrl: config.baseUrl, email: config.email, apiToken: config.apiToken };
        // What the user typed before the stored values arrived stays.
        if (typed.current) return;
        setRate(config.hourlyRate == null ? "" : String(config.hourlyRate));
        setCurrency(config.currency || DEFAULT_CURRENCY);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  useCoreEvent("config-changed", () => {
    getConfig().then(
      (config) => (stored.current = { baseUrl: config.baseUrl, email: config.email, apiToken: config.apiToken }),
      () => {},
    );
  });

  // Autosave 500 ms after the user's last change; loading the stored values is no change.
  useEffect(() => {
    if (changes === 0) return;
    const timer = setTimeout(() => {
      setError(null);
      const value = parseRate(rate);
      if (value !== null && (!Number.isFinite(value) || value < 0)) {
        setError("Hourly rate must be a non-negative number");
        return;
      }
      // Read the connection again right before writing, so an edit made meanwhile is kept.
      void getConfig()
        .then((config) => {
          stored.current = { baseUrl: config.baseUrl, email: config.email, apiToken: config.apiToken };
          const { baseUrl, email, apiToken } = stored.current;
          if (!baseUrl || !email || !apiToken) return;
          return saveConfig(baseUrl, email, apiToken, value, currency);
        })
        .catch((err: unknown) => setError(userErrorText(err)));
    }, RATE_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [changes, rate, currency]);

  return (
    <Box>
      <SectionTitle>Reporting</SectionTitle>
      <Typography level="body-sm" sx={{ color: "text.secondary", mb: 2 }}>
        Set your hourly rate to see total earnings on the Reports tab. Earnings stay hidden behind a click-to-reveal eye
        icon — useful when working in openspaces.
      </Typography>
      <Stack spacing={2}>
        <FormControl>
          <FormLabel>Hourly rate</FormLabel>
          <Input
            value={rate}
            placeholder="e.g. 1500"
            slotProps={{ input: { inputMode: "decimal" } }}
            onChange={(e) => {
              typed.current = true;
              setRate(filterRateInput(e.target.value));
              setChanges((n) => n + 1);
            }}
          />
          <FormHelperText>Leave empty to disable the earnings card entirely.</FormHelperText>
        </FormControl>
        <FormControl>
          <FormLabel>Currency</FormLabel>
          <Select
            aria-label="Currency"
            value={currency}
            onChange={(_, v) => {
              if (!v) return;
              typed.current = true;
              setCurrency(v);
              setChanges((n) => n + 1);
            }}
          >
            {CURRENCIES.map((c) => (
              <Option key={c.value} value={c.value}>
                {c.label}
              </Option>
            ))}
          </Select>
        </FormControl>
        {error && (
          <Alert color="danger" variant="soft">
            {error}
          </Alert>
        )}
      </Stack>
    </Box>
  );
}

export function GoalsSection() {
  const config = useConfig();
  const [hours, setHours] = useState(8);
  const [detected, setDetected] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    getDailyGoal().then(
      (goal) => {
        if (!live) return;
        if (typeof goal === "number") {
          setHours(goal);
          return;
        }
        setDailyGoal(8).catch((err: unknown) => console.warn("[settings] daily goal not stored:", errorMessage(err)));
        localStorage.setItem(DAILY_HOURS_GOAL_KEY, "8");
      },
      () => {},
    );
    getRegionCode().then(
      (code) => live && setDetected(normalizeRegionCode(code)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const choose = (next: number) => {
    setHours(next);
    setDailyGoal(next).catch((err: unknown) => console.warn("[settings] daily goal not stored:", errorMessage(err)));
    localStorage.setItem(DAILY_HOURS_GOAL_KEY, String(next));
    config.setDailyHoursRemote(next);
  };
  const mask = config.goals.workingDays;

  return (
    <Box>
      <SectionTitle>Goals</SectionTitle>
      <Block title="Daily hours goal">
        <Box sx={{ display: "flex", justifyContent: "space-between", alignItems: "baseline", mt: -3.5, mb: 1 }}>
          <span />
          <Typography level="title-md" sx={{ color: "primary.plainColor" }} data-goal-hours="">
            {hours}h
          </Typography>
        </Box>
        <Box
          component="input"
          type="range"
          className="goal-range-slider"
          aria-label="Daily hours goal"
          min={1}
          max={14}
          step={1}
          value={hours}
          onChange={(e: ChangeEvent<HTMLInputElement>) => {
            const next = Number(e.target.value);
            if (next !== hours) choose(next);
          }}
          style={{ "--fill-pct": `${((hours - 1) / 13) * 100}%` } as CSSProperties}
          sx={{ width: "100%", my: 1 }}
        />
        <Box sx={{ display: "flex", justifyContent: "space-between" }}>
          <Typography level="body-xs">1h</Typography>
          <Typography level="body-xs">14h</Typography>
        </Box>
        <FormHelperText>How many hours you aim to work each working day. Used in the Goals view.</FormHelperText>
      </Block>
      <Divider />
      <Block title="Working days">
        <Box role="group" aria-label="Working days" sx={{ display: "flex", flexWrap: "wrap", gap: 2 }}>
          {WEEKDAY_CHECKBOXES.map(({ label, weekday }) => (
            <Checkbox
              key={label}
              label={label}
              checked={(mask & (1 << weekday)) !== 0}
              onChange={() => config.setWorkingDaysRemote(flipWeekday(mask, weekday))}
            />
          ))}
        </Box>
        <FormHelperText sx={{ mt: 1 }}>
          Days counted toward your monthly goal. Weekends are off by default.
        </FormHelperText>
      </Block>
      <Divider />
      <Block title="Public-holiday region">
        <Select
          aria-label="Public-holiday region"
          value={config.regionOverride ?? ""}
          onChange={(_, v) => config.setRegionOverride(v ? v : null)}
          sx={{ maxWidth: 320 }}
        >
          <Option value="">{`Auto (from system)${detected ? ` — ${detected}` : ""}`}</Option>
          {HOLIDAY_REGIONS.map(([code, name]) => (
            <Option key={code} value={code}>
              {`${code} — ${name}`}
            </Option>
          ))}
        </Select>
        <FormHelperText sx={{ mt: 1 }}>
          {`Public holidays for this country count as days off. Stored on this device only.${
            detected ? ` Detected from your system: ${detected}.` : ""
          }`}
        </FormHelperText>
      </Block>
    </Box>
  );
}

/** Whether a browser extension reported in the last 35 s; checked now and every 10 s. */
function useExtensionPresence(): boolean | null {
  const [present, setPresent] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    const check = () =>
      getExtensionLastHeartbeat().then(
        (at) => live && setPresent(isExtensionPresent(at, Date.now())),
        () => live && setPresent(false),
      );
    void check();
    const timer = window.setInterval(check, EXTENSION_POLL_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, []);
  return present;
}

const BROWSER_EXTENSIONS = [
  {
    id: "chrome",
    name: "Chrome Extension",
    url: EXTENSION_URLS.chrome,
  },
  {
    id: "firefox",
    name: "Firefox Extension",
    url: EXTENSION_URLS.firefox,
  },
] as const;

function BrowserMark({ id }: { id: string }) {
  if (id === "firefox")
    return (
      <svg aria-hidden width={22} height={22} viewBox="0 0 24 24" fill="none" stroke="#FF7139" strokeWidth={2}>
        <circle cx="12" cy="12" r="9" />
        <path d="M7 6c1 3 4 3 5 5s-1 5 2 6c2 .7 4-1 5-3" strokeLinecap="round" />
      </svg>
    );
  // Our own simple browser mark: a ring of three arcs round a centre.
  return (
    <svg aria-hidden width={22} height={22} viewBox="0 0 24 24">
      <circle cx="12" cy="12" r="10" fill="#4A8AF4" />
      <path d="M12 2a10 10 0 0 1 8.7 5H12Z" fill="#E8453C" />
      <path d="M3.3 7A10 10 0 0 0 12 22l4.3-7.5Z" fill="#34A853" opacity="0.9" />
      <circle cx="12" cy="12" r="4.2" fill="#fff" />
      <circle cx="12" cy="12" r="3" fill="#4A8AF4" />
    </svg>
  );
}

export function ExtensionsSection() {
  const present = useExtensionPresence();
  return (
    <Box>
      <SectionTitle>Extensions</SectionTitle>
      <Typography level="body-sm" sx={{ color: "text.secondary", mb: 2 }}>
        Browser extensions enhance Quillo by reading context from your active tabs.
      </Typography>
      <Stack spacing={1.5}>
        {BROWSER_EXTENSIONS.map((ext) => (
          <Sheet
            key={ext.id}
            variant="outlined"
            data-extension={ext.id}
            sx={{
              p: 1.5,
              borderRadius: "md",
              borderColor: present ? "success.outlinedBorder" : "divider",
              bgcolor: present ? "success.softBg" : "background.surface",
            }}
          >
            <Box sx={{ display: "flex", alignItems: "center", gap: 1.25 }}>
              <Box
                sx={{
                  width: 36,
                  height: 36,
                  borderRadius: "sm",
                  display: "grid",
                  placeItems: "center",
                  bgcolor: "background.level1",
                }}
              >
                <BrowserMark id={ext.id} />
              </Box>
              <Typography level="title-sm" sx={{ flex: 1 }}>
                {ext.name}
              </Typography>
              {present === null && (
                <Chip size="sm" variant="soft">
                  Checking…
                </Chip>
              )}
              {present === true && (
                <Chip size="sm" variant="soft" color="success">
                  Installed
                </Chip>
              )}
            </Box>
            <Typography level="body-sm" sx={{ color: "text.secondary", mt: 1 }}>
              Reads the currently open Jira ticket in your browser and surfaces it in the tracker so you can start
              timing with one click.
            </Typography>
            {present !== true && (
              <Link
                component="button"
                level="body-sm"
                sx={{ mt: 1 }}
                onClick={() => void openUrl(ext.url).catch(() => undefined)}
              >
                Download extension →
              </Link>
            )}
          </Sheet>
        ))}
      </Stack>
    </Box>
  );
}

export function UpdatesSection() {
  const { showToast } = useToast();
  const installing = useUpdateInstalling();
  const [auto, setAuto] = useState(isAutoUpdateCheckEnabled);
  const [version, setVersion] = useState("");
  const [checking, setChecking] = useState(false);
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [message, setMessage] = useState("");

  useEffect(() => {
    let live = true;
    getAppVersion().then(
      (v) => live && setVersion(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const check = async () => {
    setMessage("");
    setOffer(null);
    setChecking(true);
    try {
      const found = await checkForUpdate();
      setOffer(found);
      setMessage(found ? `Update available: v${found.version}` : "You're on the latest version.");
    } catch (err) {
      console.warn("[updater] check failed:", errorMessage(err));
      setMessage("Couldn't reach the update server.");
      showToast("Update check failed", "danger");
    } finally {
      setChecking(false);
    }
  };

  const install = async () => {
    if (!offer) return;
    showToast("Downloading update…", "neutral");
    try {
      await installUpdateOnce(offer);
    } catch (err) {
      console.warn("[updater] install failed:", errorMessage(err));
      showToast("Update failed", "danger");
    }
  };

  return (
    <Box>
      <SectionTitle>Updates</SectionTitle>
      <Typography level="body-sm" sx={{ color: "text.secondary", mb: 2 }}>
        Keep Quillo up to date.
      </Typography>
      <Stack spacing={2}>
        <Box>
          <Typography level="title-sm">Current version</Typography>
          <Typography level="body-sm" sx={{ fontFamily: "monospace" }} data-app-version="">
            {version ? `v${version}` : "…"}
          </Typography>
        </Box>
        <Box sx={{ display: "flex", alignItems: "center", gap: 2 }}>
          <Box sx={{ flex: 1 }}>
            <Typography level="title-sm" id="auto-check-label">
              Automatically check for updates
            </Typography>
            <Typography level="body-xs" sx={{ color: "text.tertiary" }}>
              On launch and every 5 hours.
            </Typography>
          </Box>
          <Switch
            checked={auto}
            slotProps={{ input: { "aria-labelledby": "auto-check-label" } }}
            onChange={(e) => {
              setAuto(e.target.checked);
              setAutoUpdateCheck(e.target.checked);
            }}
          />
        </Box>
        <Box sx={{ display: "flex", gap: 1, flexWrap: "wrap" }}>
          <LoadingButton variant="outlined" loading={checking} disabled={installing} onClick={() => void check()}>
            Check for updates now
          </LoadingButton>
          {offer && (
            <LoadingButton variant="solid" color="primary" loading={installing} onClick={() => void install()}>
              {`Install v${offer.version} & restart`}
            </LoadingButton>
          )}
        </Box>
        {message && <Typography level="body-sm">{message}</Typography>}
      </Stack>
    </Box>
  );
}
