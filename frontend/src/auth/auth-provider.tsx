// The main window's sign-in state: restores a stored session, follows the backend client's auth
// events, takes the relayed result of a provider sign-in this window started, keeps the profile
// fresh, and signs out without losing work that has not reached the backend or Jira.
import { useQueryClient } from "@tanstack/react-query";
import type { Session, User } from "@supabase/auth-js";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  bootstrapSession,
  clearCachedProfile,
  confirmUser,
  fetchProfile,
  readCachedProfile,
  signOut,
  subscribeToAuthChanges,
  writeCachedProfile,
} from "../api/account";
import { backend, database, isoNow, readPkceVerifier, restorePkceVerifier } from "../api/backend";
import { discardTimer, forgetConfig, getPendingOauth, getTimerState, stopTimer } from "../api/commands";
import { listenWhileMounted } from "../api/events";
import { realtimeChannels } from "../api/realtime";
import { UDS_KEYS, udsDelete } from "../api/uds";
import { flushConfigQueue, hasPendingConfig } from "../config/config-queue";
import { RECONNECT_EVENT } from "../offline/connectivity";
import { draftsBackend } from "../offline/drafts-api";
import { enqueueCreate, flushDraftQueue, getPendingDraftCount, readSetAsideDrafts } from "../offline/draft-queue";
import { errorMessage } from "../shared/helpers";
import type { OAuthPayload, Profile, TimerStateView } from "../shared/types";
import { resetAppearance } from "../theme/appearance";
import { everyWhileVisible } from "../hooks/page-visible";
import { QK } from "../hooks/query-keys";
import { synthesizeSessionFromTokens } from "./session-claims";
import { answersOpenSignIn, canExchangeCode, closeProviderSignIn } from "./sign-in-window";
import { holdWorkForOwner } from "./work-owner";

export const RESTORE_TIMEOUT_MS = 12_000;
export const SAFETY_TIMEOUT_MS = 15_000;
export const PROFILE_TIMEOUT_MS = 8_000;
export const SET_SESSION_TIMEOUT_MS = 6_000;
export const OAUTH_POLL_MS = 500;
export const OAUTH_DEDUP_MS = 30_000;

const LOCAL_KEYS_CLEARED_AT_LOGOUT = [
  "joy-mode",
  "color-palette",
  "widget-time-format",
  "time-input-mode",
  "reindex-interval",
  "daily-hours-goal",
  "setup-completed",
];

/** The window event that carries each logout's report to the screen. */
export const LOGOUT_REPORT_EVENT = "logout-report";

/** What a logout could not send before the session ended; nothing of it was deleted. */
export interface LogoutReport {
  unsentDrafts: number;
  unsentConfigChanges: boolean;
  /** The core's refusal to forget a connection whose writes have not reached Jira, or null. */
  jiraNotForgotten: string | null;
}

export interface AuthValue {
  session: Session | null;
  user: User | null;
  profile: Profile | null;
  isInitialized: boolean;
  /** False while the session rests only on a token's unverified claims. */
  isSessionConfirmed: boolean;
  needsProfileConfirmation: boolean;
  needsPasswordReset: boolean;
  setProfile(profile: Profile | null): void;
  setNeedsProfileConfirmation(flag: boolean): void;
  setNeedsPasswordReset(flag: boolean): void;
  performLogout(): Promise<LogoutReport>;
}

export interface AuthProviderProps {
  children: ReactNode;
  onLoggedOut?: (report: LogoutReport) => void;
  /** Told the confirmed user (or null); the page passes the crash reporter's user setter. */
  onUserChanged?: (user: { id: string; email?: string | null } | null) => void;
}

const AuthContext = createContext<AuthValue | null>(null);

const slot = globalThis as typeof globalThis & { __quilloOAuthConsumedAt?: number };
const markFresh = () =>
  slot.__quilloOAuthConsumedAt !== undefined && Date.now() - slot.__quilloOAuthConsumedAt < OAUTH_DEDUP_MS;
const clearMark = () => delete slot.__quilloOAuthConsumedAt;

function within<T>(promise: Promise<T>, ms: number, failure: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return Promise.race([
    promise,
    new Promise<never>((_, reject) => (timer = setTimeout(() => reject(new Error(failure)), ms))),
  ]).finally(() => clearTimeout(timer));
}

export function AuthProvider({ children, onLoggedOut, onUserChanged }: AuthProviderProps) {
  const queryClient = useQueryClient();
  const [session, setSession] = useState<Session | null>(null);
  const [user, setUser] = useState<User | null>(null);
  const [profile, setProfileState] = useState<Profile | null>(() => readCachedProfile());
  const [isInitialized, setInitialized] = useState(false);
  const [isSessionConfirmed, setConfirmed] = useState(false);
  const [needsProfileConfirmation, setNeedsProfileConfirmation] = useState(false);
  const [needsPasswordReset, setResetState] = useState(false);
  const userRef = useRef<User | null>(null);
  const profileRef = useRef<Profile | null>(profile);
  const resetRef = useRef(false);
  const loadingProfile = useRef(false);
  const mounted = useRef(true);

  const setProfile = useCallback((p: Profile | null) => {
    profileRef.current = p;
    setProfileState(p);
    if (p) writeCachedProfile(p);
    else clearCachedProfile();
  }, []);

  const setNeedsPasswordReset = useCallback((flag: boolean) => {
    resetRef.current = flag;
    setResetState(flag);
  }, []);

  const takeOver = useCallback((s: Session, confirmed: boolean) => {
    userRef.current = s.user;
    setSession(s);
    setUser(s.user);
    setConfirmed(confirmed);
    setInitialized(true);
  }, []);

  const handleSignedIn = useCallback(
    async (s: Session, confirmed = true) => {
      takeOver(s, confirmed);
      if (loadingProfile.current) return;
      loadingProfile.current = true;
      try {
        const row = await within(fetchProfile(s.user.id), PROFILE_TIMEOUT_MS, "profile timeout").catch(
          (err: unknown) => {
            if (errorMessage(err) !== "profile timeout") throw err;
            return undefined;
          },
        );
        if (!mounted.current || row === undefined) return;
        if (row) {
          setProfile(row);
          setNeedsProfileConfirmation(false);
        } else {
          const provider = (s.user.app_metadata?.provider as string | undefined) ?? "email";
          if (provider !== "email") setNeedsProfileConfirmation(true);
          if (!profileRef.current) setProfileState(null);
        }
      } catch (err) {
        console.warn("[auth] profile load failed:", errorMessage(err));
      } finally {
        loadingProfile.current = false;
      }
    },
    [setProfile, takeOver],
  );

  const clearSignedIn = useCallback(() => {
    userRef.current = null;
    setSession(null);
    setUser(null);
    setConfirmed(false);
    setProfile(null);
    setNeedsProfileConfirmation(false);
    setNeedsPasswordReset(false);
  }, [setProfile, setNeedsPasswordReset]);

  // Start-up restore, bounded twice: the restore gives up after 12 s, the safety timer after 15 s.
  useEffect(() => {
    mounted.current = true;
    const safety = setTimeout(() => {
      console.warn("[auth] session restore still running; showing the window signed out");
      setInitialized(true);
    }, SAFETY_TIMEOUT_MS);
    void (async () => {
      try {
        const restored = await within(bootstrapSession(), RESTORE_TIMEOUT_MS, "restore timeout").catch(
          (err: unknown) => {
            console.warn("[auth] session restore gave up:", errorMessage(err));
            return { session: null };
          },
        );
        if (restored.session && mounted.current) void handleSignedIn(restored.session);
      } finally {
        if (mounted.current) {
          clearTimeout(safety);
          setInitialized(true);
        }
      }
    })();
    return () => {
      mounted.current = false;
      clearTimeout(safety);
    };
  }, [handleSignedIn]);

  // The backend client's auth events.
  useEffect(
    () =>
      subscribeToAuthChanges((event, s) => {
        if (event === "SIGNED_IN" && s && !resetRef.current) void handleSignedIn(s);
        else if (event === "SIGNED_OUT") clearSignedIn();
        else if (event === "TOKEN_REFRESHED" && s) {
          if (!userRef.current || !profileRef.current) void handleSignedIn(s);
          else takeOver(s, true);
        } else if (event === "USER_UPDATED" && s) takeOver(s, true);
        else if (event === "INITIAL_SESSION" && s && !userRef.current && !resetRef.current) void handleSignedIn(s);
      }),
    [clearSignedIn, handleSignedIn, takeOver],
  );

  // A session built from unverified claims waits for the backend to name its user.
  useEffect(() => {
    if (!session || isSessionConfirmed) return;
    let live = true;
    void confirmUser(session.access_token).then(
      (confirmed) => {
        if (!live) return;
        if (confirmed && confirmed.id === session.user.id) setConfirmed(true);
        else {
          console.warn("[sso] the backend did not confirm the relayed session; signed out");
          clearSignedIn();
        }
      },
      (err: unknown) => console.warn("[sso] the relayed session could not be confirmed yet:", errorMessage(err)),
    );
    return () => {
      live = false;
    };
  }, [session, isSessionConfirmed, clearSignedIn]);

  // The crash reporter learns only a user the backend confirmed.
  useEffect(() => {
    if (!onUserChanged) return;
    if (user && isSessionConfirmed) onUserChanged({ id: user.id, email: user.email ?? null });
    else if (!user) onUserChanged(null);
  }, [user, isSessionConfirmed, onUserChanged]);

  // Profile upkeep.
  useEffect(() => {
    if (isInitialized && !user) {
      profileRef.current = null;
      udsDelete(UDS_KEYS.PROFILE);
    }
    if (!user) return;
    const reload = () =>
      void fetchProfile(user.id).then(
        (row) => row && setProfile(row),
        () => undefined,
      );
    window.addEventListener("focus", reload);
    window.addEventListener(RECONNECT_EVENT, reload);
    return () => {
      window.removeEventListener("focus", reload);
      window.removeEventListener(RECONNECT_EVENT, reload);
    };
  }, [isInitialized, user, setProfile]);

  // The relayed result of a provider sign-in: by event and by poll, taken once.
  const handlePayload = useCallback(
    async (payload: OAuthPayload | null) => {
      if (!payload || typeof payload !== "object" || Object.keys(payload).length === 0) return;
      if (markFresh()) {
        console.log("[sso] relayed sign-in already taken; repeat ignored");
        return;
      }
      if (!answersOpenSignIn(payload)) {
        console.warn("[sso] relayed sign-in ignored: it answers no sign-in this window has open");
        return;
      }
      slot.__quilloOAuthConsumedAt = Date.now();
      if ("error" in payload) {
        console.warn("[sso] provider sign-in failed:", payload.error);
        closeProviderSignIn();
        clearMark();
        return;
      }
      if ("access_token" in payload && payload.access_token && payload.refresh_token) {
        const { access_token, refresh_token } = payload;
        let s: Session | null = null;
        let confirmed = false;
        try {
          const { data, error } = await within(
            backend().auth.setSession({ access_token, refresh_token }),
            SET_SESSION_TIMEOUT_MS,
            "setSession timeout (6s)",
          );
          if (error) throw error;
          if (data.session?.user) {
            s = data.session;
            confirmed = true;
          }
          console.log("[sso] session set for", data.session?.user?.id ?? "no user");
        } catch (err) {
          console.warn("[sso] setSession failed:", errorMessage(err));
        }
        if (payload.type === "recovery") resetRef.current = true;
        s ??= synthesizeSessionFromTokens(access_token, refresh_token);
        if (!s) {
          console.warn("[sso] no session from the relayed tokens");
          clearMark();
          return;
        }
        closeProviderSignIn();
        if (payload.type === "recovery") {
          takeOver(s, confirmed);
          setNeedsPasswordReset(true);
        } else void handleSignedIn(s, confirmed);
        return;
      }
      if ("code" in payload && payload.code) {
        if (!(await canExchangeCode())) {
          console.warn("[sso] relayed code ignored: no sign-in verifier is held");
          clearMark();
          return;
        }
        // The client drops its verifier after any exchange: a refused code must not spend it.
        const verifier = await readPkceVerifier();
        const { error } = await backend().auth.exchangeCodeForSession(payload.code);
        if (error) {
          console.warn("[sso] code exchange failed:", error.message);
          if (verifier) await restorePkceVerifier(verifier);
          clearMark();
          return;
        }
        closeProviderSignIn();
        return;
      }
      console.warn("[sso] relayed payload without code, tokens or error; keys:", Object.keys(payload).join(","));
      clearMark();
    },
    [handleSignedIn, setNeedsPasswordReset, takeOver],
  );

  useEffect(() => {
    const off = listenWhileMounted("oauth-callback", (e) => void handlePayload(e.payload));
    let polls = 0;
    const poll = () => {
      if (markFresh()) return;
      polls += 1;
      const logged = polls % 20 === 1;
      getPendingOauth().then(
        (payload) => {
          if (payload) void handlePayload(payload);
          else if (logged) console.log(`[sso] poll ${polls}: nothing pending`);
        },
        (err: unknown) => logged && console.warn(`[sso] poll ${polls} failed:`, errorMessage(err)),
      );
    };
    // A hidden page does not poll: the payload waits in the core, which shows the main window when
    // the callback brings it, and the page asks at once as it shows.
    const stop = everyWhileVisible(poll, OAUTH_POLL_MS);
    return () => {
      off();
      stop();
    };
  }, [handlePayload]);

  const performLogout = useCallback(async (): Promise<LogoutReport> => {
    const uid = userRef.current?.id ?? null;
    // The running timer: a stop without an issue becomes a queued draft, sent below.
    const cached = queryClient.getQueryData<TimerStateView>(QK.timerState);
    const timer = cached ?? (await getTimerState().catch(() => null));
    if (timer?.isRunning) {
      try {
        const stopped = await stopTimer();
        if (stopped.kind === "draft")
          enqueueCreate({
            startedAtMs: stopped.startedAtMs,
            durationSec: stopped.durationSec,
            comment: stopped.comment,
          });
        if (uid) {
          const { error } = await (
            await database()
          )
            .from("active_timer")
            .upsert({ id: uid, updated_at: isoNow(), is_running: false }, { onConflict: "id" });
          if (error) console.warn("[auth] active timer not cleared:", error.message);
        }
      } catch (err) {
        console.warn("[auth] stopping the timer at logout failed:", errorMessage(err));
        await discardTimer().catch(() => undefined);
      }
    }
    // Both queues go out while the session still exists.
    await flushDraftQueue(draftsBackend);
    await flushConfigQueue();
    realtimeChannels.unsubscribeAll();
    await signOut();
    // The core keeps writes that have not reached Jira: the connection is forgotten only with
    // the user's consent, which this sequence never gives on its own.
    let jiraNotForgotten: string | null = null;
    try {
      await forgetConfig();
    } catch (err) {
      jiraNotForgotten = errorMessage(err);
      console.warn("[auth] the Jira connection was kept:", jiraNotForgotten);
      await holdWorkForOwner();
    }
    // Every user-data key goes, except a queue that still holds unsent changes.
    // Drafts the backend refused and set aside are unsent as well, and kept the same way.
    const setAsideDrafts = readSetAsideDrafts().length;
    const unsentDrafts = getPendingDraftCount() + setAsideDrafts;
    const unsentConfigChanges = hasPendingConfig();
    // The record of whose work is kept stays with it, so that another account never takes it.
    const keptWork = unsentDrafts > 0 || unsentConfigChanges || jiraNotForgotten !== null;
    for (const key of Object.values(UDS_KEYS)) {
      if (key === UDS_KEYS.PENDING_DRAFTS && unsentDrafts > 0) continue;
      if (key === UDS_KEYS.DRAFTS_SET_ASIDE && setAsideDrafts > 0) continue;
      if (key === UDS_KEYS.CONFIG_QUEUE && unsentConfigChanges) continue;
      if (key === UDS_KEYS.WORK_OWNER && keptWork) continue;
      udsDelete(key);
    }
    for (const key of LOCAL_KEYS_CLEARED_AT_LOGOUT) localStorage.removeItem(key);
    resetAppearance();
    queryClient.clear();
    clearSignedIn();
    const report = { unsentDrafts, unsentConfigChanges, jiraNotForgotten };
    if (unsentDrafts || unsentConfigChanges || jiraNotForgotten)
      console.warn("[auth] logout left unsent work:", report);
    onLoggedOut?.(report);
    window.dispatchEvent(new CustomEvent<LogoutReport>(LOGOUT_REPORT_EVENT, { detail: report }));
    return report;
  }, [clearSignedIn, onLoggedOut, queryClient]);

  // Once the restore is over, no user means no profile, whatever was cached.
  const shownProfile = isInitialized && !user ? null : profile;
  const value = useMemo<AuthValue>(
    () => ({
      session,
      user,
      profile: shownProfile,
      isInitialized,
      isSessionConfirmed,
      needsProfileConfirmation,
      needsPasswordReset,
      setProfile,
      setNeedsProfileConfirmation,
      setNeedsPasswordReset,
      performLogout,
    }),
    [
      session,
      user,
      shownProfile,
      isInitialized,
      isSessionConfirmed,
      needsProfileConfirmation,
      needsPasswordReset,
      setProfile,
      setNeedsPasswordReset,
      performLogout,
    ],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth must be used inside <AuthProvider>");
  return value;
}
