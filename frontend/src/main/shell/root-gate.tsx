// Decides what the main window shows: the loading screen, the setup wizard (which begins with
// sign-in) or the application, and restores a Jira connection the backend keeps for the user.
// Local work (the connection, its queued writes, the offline queues) belongs to one account: a
// different account that signs in is told and chooses, and never uses it.
import Box from "@mui/joy/Box";
import CircularProgress from "@mui/joy/CircularProgress";
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { signOut } from "../../api/account";
import { enterMainApp, hasConfig, saveConfig, forgetConfig } from "../../api/commands";
import { getJiraCredentials } from "../../api/vault";
import { LOGOUT_REPORT_EVENT, useAuth } from "../../auth/auth-provider";
import {
  claimLocalWork,
  foreignWorkOwner,
  frontQueuesHoldWork,
  holdWorkForOwner,
  readWorkOwner,
  releaseLocalWork,
} from "../../auth/work-owner";
import { useCoreEvent } from "../../hooks/use-core-event";
import { QuilloLogoFull } from "../../shared/components/logo";
import { errorMessage } from "../../shared/helpers";
import { Notices } from "../components/connection/notices";
import { normaliseSiteUrl } from "../components/connection/rules";
import { ToastProvider } from "../../shared/components/toast";
import { ForeignWorkNotice } from "./foreign-work-notice";
import { OfflineBadge } from "../indicators/offline-badge";
import { SetupWizard } from "./screens";

// The application's frame loads with it: the sign-in screens do not need its code.
const AppShell = lazy(() => import("./app-shell").then((m) => ({ default: m.AppShell })));

export function LoadingScreen() {
  return (
    <Box
      data-testid="loading-screen"
      sx={{
        height: "100%",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        pt: "25vh",
        gap: 2,
        bgcolor: "background.body",
        borderRadius: "12px",
        boxSizing: "border-box",
      }}
    >
      <QuilloLogoFull height={36} />
      <CircularProgress size="sm" />
    </Box>
  );
}

export const GATE_NOTICE_MS = 10_000;

const readConfig = () => hasConfig().catch(() => false);
const noop = () => undefined;

export function RootGate() {
  const { isInitialized, session, user } = useAuth();
  const [configPresent, setConfigPresent] = useState<boolean | null>(null);
  const [signedOutAtStart, setSignedOutAtStart] = useState<boolean | null>(null);
  const [wizardDone, setWizardDone] = useState(false);
  const [ownerVersion, setOwnerVersion] = useState(0);
  const [gateError, setGateError] = useState<string | null>(null);
  const enteredMain = useRef(false);
  const hadSession = useRef(false);
  /** The sign-out comes from a logout, which asked first: it adds nothing. */
  const logoutReported = useRef(false);
  /** The user whose stored connection was already asked for during this sign-in. */
  const restoreAsked = useRef<string | null>(null);
  /** The user whose local work was already looked at during this sign-in. */
  const ownerChecked = useRef<string | null>(null);
  const hasSession = session !== null;
  const userId = user?.id ?? null;
  void ownerVersion;
  const foreign = userId ? foreignWorkOwner(userId) : null;

  const refreshConfig = useCallback(() => {
    void readConfig().then((present) => {
      // A connection that goes away during a sign-in was forgotten here: it is not restored.
      if (!present && userId) restoreAsked.current = userId;
      setConfigPresent(present);
    });
  }, [userId]);

  // Start decision: taken the first time the auth context reports itself initialised.
  if (isInitialized && signedOutAtStart === null) setSignedOutAtStart(!hasSession);
  useEffect(() => {
    if (signedOutAtStart !== false || configPresent !== null) return;
    let live = true;
    void readConfig().then((present) => live && setConfigPresent(present));
    return () => {
      live = false;
    };
  }, [signedOutAtStart, configPresent]);

  useCoreEvent("config-changed", refreshConfig);

  // Whose work this is, once per sign-in: the owner's own connection brings them straight back
  // (a session that arrives after the window gave up waiting for it included); nobody's work
  // becomes the signed-in user's.
  useEffect(() => {
    if (!user || foreign || ownerChecked.current === user.id) return;
    ownerChecked.current = user.id;
    const owner = readWorkOwner();
    if (owner?.userId === user.id && signedOutAtStart && !wizardDone) {
      void readConfig().then((present) => {
        if (!present) return;
        enteredMain.current = true;
        enterMainApp().catch(noop);
        setConfigPresent(true);
        setWizardDone(true);
      });
    }
    claimLocalWork(user);
  }, [user, foreign, signedOutAtStart, wizardDone]);

  // Restore from the backend, once per sign-in.
  useEffect(() => {
    if (!hasSession || !userId || foreign || configPresent !== false || signedOutAtStart !== false) return;
    if (restoreAsked.current === userId) return;
    restoreAsked.current = userId;
    void getJiraCredentials(userId)
      .then((stored) => {
        const site = stored && normaliseSiteUrl(stored.atlassian_url);
        if (stored && site && "url" in site) return saveConfig(site.url, stored.email, stored.token, null, null);
      })
      .catch(noop);
  }, [hasSession, userId, foreign, configPresent, signedOutAtStart]);

  // Enter the main application once per sign-in.
  useEffect(() => {
    if (!isInitialized || !hasSession || foreign || signedOutAtStart !== false || enteredMain.current) return;
    enteredMain.current = true;
    enterMainApp().catch(noop);
  }, [isInitialized, hasSession, foreign, signedOutAtStart]);

  // A logout asked first what becomes of the changes not yet sent: the sign-out that follows
  // tells nothing more.
  useEffect(() => {
    const onReport = () => {
      logoutReported.current = true;
      setGateError(null);
    };
    window.addEventListener(LOGOUT_REPORT_EVENT, onReport);
    return () => window.removeEventListener(LOGOUT_REPORT_EVENT, onReport);
  }, []);

  // Sign-out: the connection goes unless writes wait, which stay for their account.
  useEffect(() => {
    const had = hadSession.current;
    hadSession.current = hasSession;
    if (!had || hasSession) return;
    const told = logoutReported.current;
    logoutReported.current = false;
    void forgetConfig()
      .then(
        () => {
          if (!frontQueuesHoldWork()) releaseLocalWork();
        },
        (err: unknown) => {
          void holdWorkForOwner();
          // A logout's report, come meanwhile, already says that its waiting work was kept.
          if (told || logoutReported.current) return;
          setGateError(`Signed out. ${errorMessage(err)}: they are kept on this computer for their account.`);
        },
      )
      .finally(() => {
        setConfigPresent(null);
        setSignedOutAtStart(null);
        setWizardDone(false);
        enteredMain.current = false;
        restoreAsked.current = null;
        ownerChecked.current = null;
      });
  }, [hasSession]);

  const onComplete = useCallback(async () => {
    enteredMain.current = true;
    await enterMainApp().catch(noop);
    // "Skip for now" leaves no connection: the shell opens on its connection view.
    setConfigPresent(await readConfig());
    setWizardDone(true);
  }, []);

  const onDiscarded = useCallback(() => {
    if (user) claimLocalWork(user);
    setOwnerVersion((n) => n + 1);
  }, [user]);

  const notices = (
    <Notices
      errorText={gateError}
      noticeText={null}
      onCloseError={useCallback(() => setGateError(null), [])}
      onCloseNotice={noop}
      hideAfterMs={GATE_NOTICE_MS}
    />
  );

  let content;
  if (!isInitialized || signedOutAtStart === null) content = <LoadingScreen />;
  else if (foreign && user)
    content = (
      <ForeignWorkNotice
        owner={foreign}
        onDiscarded={onDiscarded}
        onSignInAsOwner={() => {
          logoutReported.current = true;
          void signOut();
        }}
      />
    );
  else if (signedOutAtStart && !wizardDone) content = <SetupWizard onComplete={() => void onComplete()} />;
  else if (configPresent === null) content = <LoadingScreen />;
  else
    content = (
      // Notices belong to the main application only: the setup screens never show one.
      <ToastProvider>
        <Suspense fallback={<LoadingScreen />}>
          <AppShell jiraConnected={configPresent} onForgotConfig={noop} />
        </Suspense>
        <OfflineBadge />
      </ToastProvider>
    );
  return (
    <>
      {content}
      {notices}
    </>
  );
}
