// The configuration that follows the user across devices: the shared theme, the goals and the
// free days. Each value is the provider's state, a copy in the user-data store and a backend row.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { database, isoNow } from "../api/backend";
import { realtimeChannels } from "../api/realtime";
import { UDS_KEYS, udsGet, udsSet } from "../api/uds";
import { applyRemotePalette } from "../theme/appearance";
import {
  FREE_DAY_REFUSED_EVENT,
  flushConfigQueue,
  hasPendingFreeDays,
  hasPendingGoals,
  queueFreeDayChange,
  queueGoalsChange,
  type FreeDayRefusal,
} from "./config-queue";
import { DEFAULT_WORKING_DAYS } from "./working-days";

export type ColourModeChoice = "light" | "dark" | "system";
export interface ThemePayload {
  palette: string;
  mode: ColourModeChoice;
}
export interface AppConfig {
  shareTheme: boolean;
  themePayload: ThemePayload | null;
  updatedAt: string | null;
}
export interface GoalsConfig {
  dailyHours: number;
  workingDays: number;
  updatedAt: string | null;
}

export const DEFAULT_APP_CONFIG: AppConfig = { shareTheme: false, themePayload: null, updatedAt: null };
export const DEFAULT_GOALS: GoalsConfig = { dailyHours: 8, workingDays: DEFAULT_WORKING_DAYS, updatedAt: null };

export interface ConfigValue {
  appConfig: AppConfig;
  goals: GoalsConfig;
  freeDays: string[];
  regionOverride: string | null;
  setShareTheme(flag: boolean): void;
  syncThemePayload(palette: string, mode: ColourModeChoice): void;
  setDailyHoursRemote(hours: number): void;
  setWorkingDaysRemote(mask: number): void;
  setRegionOverride(code: string | null): void;
  addFreeDay(day: string): void;
  removeFreeDay(day: string): void;
  isFreeDay(day: string): boolean;
}

const ConfigContext = createContext<ConfigValue | null>(null);

const newer = (row: unknown, local: string | null) =>
  local === null || (typeof row === "string" && Date.parse(row) > Date.parse(local));

/** A shared theme from another device: written to local storage and announced to the views. */
function applyThemePayload(payload: ThemePayload): void {
  if (payload.palette && payload.palette !== localStorage.getItem("color-palette")) {
    applyRemotePalette(payload.palette);
  }
  if (payload.mode && payload.mode !== localStorage.getItem("joy-mode")) {
    localStorage.setItem("joy-mode", payload.mode);
    window.dispatchEvent(new StorageEvent("storage", { key: "joy-mode", newValue: payload.mode }));
  }
}

export interface ConfigProviderProps {
  /** The backend user id of whoever is signed in, null without a session. */
  userId: string | null;
  /** Whether the session has been read yet: until then nothing is fetched. */
  sessionKnown: boolean;
  children: ReactNode;
}

/** Told who is signed in by its parent, so that the configuration needs nothing of sign-in. */
export function ConfigProvider({ userId: uid, sessionKnown, children }: ConfigProviderProps) {
  const [appConfig, setAppConfig] = useState<AppConfig>(
    () => udsGet<AppConfig>(UDS_KEYS.APP_CONFIG) ?? DEFAULT_APP_CONFIG,
  );
  const [goals, setGoals] = useState<GoalsConfig>(() => udsGet<GoalsConfig>(UDS_KEYS.GOALS) ?? DEFAULT_GOALS);
  const [freeDays, setFreeDays] = useState<string[]>(() => udsGet<string[]>(UDS_KEYS.FREE_DAYS) ?? []);
  const [regionOverride, setRegion] = useState<string | null>(() => udsGet<string>(UDS_KEYS.REGION_OVERRIDE));
  const appRef = useRef(appConfig);
  const goalsRef = useRef(goals);

  const storeApp = useCallback((next: AppConfig) => {
    appRef.current = next;
    setAppConfig(next);
    udsSet(UDS_KEYS.APP_CONFIG, next);
  }, []);
  const storeGoals = useCallback((next: GoalsConfig) => {
    goalsRef.current = next;
    setGoals(next);
    udsSet(UDS_KEYS.GOALS, next);
  }, []);
  const freeDaysRef = useRef(freeDays);
  const storeFreeDays = useCallback((next: string[]) => {
    freeDaysRef.current = next;
    setFreeDays(next);
    udsSet(UDS_KEYS.FREE_DAYS, next);
  }, []);

  // A change the backend refused is taken back here, unless the day was changed again since.
  useEffect(() => {
    const undo = (event: Event) => {
      const { day, op } = (event as CustomEvent<FreeDayRefusal>).detail;
      const current = freeDaysRef.current;
      if (op === "add" && current.includes(day)) storeFreeDays(current.filter((d) => d !== day));
      if (op === "remove" && !current.includes(day)) storeFreeDays([...current, day].sort());
    };
    window.addEventListener(FREE_DAY_REFUSED_EVENT, undo);
    return () => window.removeEventListener(FREE_DAY_REFUSED_EVENT, undo);
  }, [storeFreeDays]);

  // Fetch at sign-in.
  useEffect(() => {
    if (!sessionKnown || !uid) return;
    let live = true;
    void (async () => {
      try {
        const db = await database();
        const [app, goalsRow, days] = await Promise.all([
          db.from("app_configuration").select("*").eq("id", uid).maybeSingle(),
          db.from("goals").select("*").eq("id", uid).maybeSingle(),
          db.from("free_days").select("day").eq("user_id", uid),
        ]);
        if (!live) return;
        const a = app.data as { share_theme?: boolean; theme_payload?: ThemePayload; updated_at?: string } | null;
        if (a && newer(a.updated_at, appRef.current.updatedAt)) {
          const next = {
            shareTheme: a.share_theme ?? false,
            themePayload: a.theme_payload ?? null,
            updatedAt: a.updated_at ?? null,
          };
          storeApp(next);
          if (next.shareTheme && next.themePayload) applyThemePayload(next.themePayload);
        }
        const g = goalsRow.data as { daily_hours?: number; working_days?: number; updated_at?: string } | null;
        if (g && !hasPendingGoals() && newer(g.updated_at, goalsRef.current.updatedAt))
          storeGoals({
            dailyHours: g.daily_hours == null ? 8 : Number(g.daily_hours),
            workingDays: g.working_days ?? DEFAULT_WORKING_DAYS,
            updatedAt: g.updated_at ?? null,
          });
        if (!days.error && !hasPendingFreeDays())
          storeFreeDays(((days.data ?? []) as { day: string }[]).map((d) => d.day).sort());
      } catch (err) {
        console.warn("[config] background fetch failed:", err instanceof Error ? err.message : String(err));
      }
    })();
    return () => {
      live = false;
    };
  }, [sessionKnown, uid, storeApp, storeGoals, storeFreeDays]);

  // The shared-theme channel, while sharing is on.
  useEffect(() => {
    if (!uid || !appConfig.shareTheme) return;
    realtimeChannels.subscribeToConfig(uid, (row) => {
      const payload = row.theme_payload as ThemePayload | undefined;
      if (row.share_theme !== true || !payload) return;
      applyThemePayload(payload);
      storeApp({ shareTheme: true, themePayload: payload, updatedAt: (row.updated_at as string) ?? isoNow() });
    });
    return () => realtimeChannels.unsubscribeFromConfig(uid);
  }, [uid, appConfig.shareTheme, storeApp]);

  const upsertApp = useCallback(
    (row: Record<string, unknown>, what: string) => {
      if (!uid) return;
      void database()
        .then((db) => db.from("app_configuration").upsert({ id: uid, ...row }, { onConflict: "id" }))
        .then(({ error }) => error && console.warn(`[config] ${what} upsert failed:`, error.message));
    },
    [uid],
  );

  const setShareTheme = useCallback(
    (flag: boolean) => {
      const updatedAt = isoNow();
      storeApp({ ...appRef.current, shareTheme: flag, updatedAt });
      upsertApp({ share_theme: flag, updated_at: updatedAt }, "setShareTheme");
    },
    [storeApp, upsertApp],
  );

  const syncThemePayload = useCallback(
    (palette: string, mode: ColourModeChoice) => {
      if (!appRef.current.shareTheme) return;
      const updatedAt = isoNow();
      const themePayload = { palette, mode };
      storeApp({ ...appRef.current, themePayload, updatedAt });
      upsertApp({ share_theme: true, theme_payload: themePayload, updated_at: updatedAt }, "syncThemePayload");
    },
    [storeApp, upsertApp],
  );

  const setGoalField = useCallback(
    (fields: { dailyHours?: number; workingDays?: number }) => {
      const updatedAt = isoNow();
      storeGoals({ ...goalsRef.current, ...fields, updatedAt });
      queueGoalsChange(fields, updatedAt);
      void flushConfigQueue();
    },
    [storeGoals],
  );

  const value = useMemo<ConfigValue>(
    () => ({
      appConfig,
      goals,
      freeDays,
      regionOverride,
      setShareTheme,
      syncThemePayload,
      setDailyHoursRemote: (dailyHours) => setGoalField({ dailyHours }),
      setWorkingDaysRemote: (workingDays) => setGoalField({ workingDays }),
      setRegionOverride: (code) => {
        const next = code && code.trim() ? code.trim().toUpperCase() : null;
        setRegion(next);
        udsSet(UDS_KEYS.REGION_OVERRIDE, next);
      },
      addFreeDay: (day) => {
        if (freeDays.includes(day)) return;
        storeFreeDays([...freeDays, day].sort());
        queueFreeDayChange(day, "add");
        void flushConfigQueue();
      },
      removeFreeDay: (day) => {
        storeFreeDays(freeDays.filter((d) => d !== day));
        queueFreeDayChange(day, "remove");
        void flushConfigQueue();
      },
      isFreeDay: (day) => freeDays.includes(day),
    }),
    [appConfig, goals, freeDays, regionOverride, setShareTheme, syncThemePayload, setGoalField, storeFreeDays],
  );
  return <ConfigContext.Provider value={value}>{children}</ConfigContext.Provider>;
}

export function useConfig(): ConfigValue {
  const value = useContext(ConfigContext);
  if (!value) throw new Error("useConfig must be used inside <ConfigProvider>");
  return value;
}
