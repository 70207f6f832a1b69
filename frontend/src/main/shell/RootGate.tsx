// Decides what the main window shows: the loading screen, the setup wizard (which begins with
// sign-in) or the application, and restores a Jira connection the backend keeps for the user.
import Box from "@mui/joy/Box";
import CircularProgress from "@mui/joy/CircularProgress";
import { useCallback, useEffect, useRef, useState } from "react";
import { enterMainApp, hasConfig, saveConfig, forgetConfig } from "../../api/commands";
import { getJiraCredentials } from "../../api/vault";
import { useAuth } from "../../auth/AuthProvider";
import { useCoreEvent } from "../../hooks/use-core-event";
import { QuilloLogoFull } from "../../shared/components/Logo";
import { AppShell } from "./AppShell";
import { ToastProvider } from "../../shared/components/Toast";
import { OfflineBadge } from "../indicators/OfflineBadge";
import { SetupWizard } from "./screens";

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

const readConfig = () => hasConfig().catch(() => false);
const noop = () => undefined;

export function RootGate() {
  const { isInitialized, session, user } = useAuth();
  const [configPresent, setConfigPresent] = useState<boolean | null>(null);
  const [signedOutAtStart, setSignedOutAtStart] = useState<boolean | null>(null);
  const [wizardDone, setWizardDone] = useState(false);
  const enteredMain = useRef(false);
  const hadSession = useRef(false);
  /** The user whose stored connection was already asked for during this sign-in. */
  const restoreAsked = useRef<string | null>(null);
  const hasSession = session !== null;
  const userId = user?.id ?? null;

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

  // Restore from the backend, once per sign-in.
  useEffect(() => {
    if (!hasSession || !userId || configPresent !== false || signedOutAtStart !== false) return;
    if (restoreAsked.current === userId) return;
    restoreAsked.current = userId;
    void getJiraCredentials(userId)
      .then((stored) => stored && saveConfig(stored.atlassian_url, stored.email, stored.token, null, null))
      .catch(noop);
  }, [hasSession, userId, configPresent, signedOutAtStart]);

  // Enter the main application once per sign-in.
  useEffect(() => {
    if (!isInitialized || !hasSession || signedOutAtStart !== false || enteredMain.current) return;
    enteredMain.current = true;
    enterMainApp().catch(noop);
  }, [isInitialized, hasSession, signedOutAtStart]);

  // Sign-out.
  useEffect(() => {
    const had = hadSession.current;
    hadSession.current = hasSession;
    if (!had || hasSession) return;
    void forgetConfig()
      .catch(noop)
      .finally(() => {
        setConfigPresent(null);
        setSignedOutAtStart(null);
        setWizardDone(false);
        enteredMain.current = false;
        restoreAsked.current = null;
      });
  }, [hasSession]);

  const onComplete = useCallback(async () => {
    enteredMain.current = true;
    await enterMainApp().catch(noop);
    // "Skip for now" leaves no connection: the shell opens on its connection view.
    setConfigPresent(await readConfig());
    setWizardDone(true);
  }, []);

  if (!isInitialized || signedOutAtStart === null) return <LoadingScreen />;
  if (signedOutAtStart && !wizardDone) return <SetupWizard onComplete={() => void onComplete()} />;
  if (configPresent === null) return <LoadingScreen />;
  // Notices belong to the main application only: the setup screens never show one.
  return (
    <ToastProvider>
      <AppShell jiraConnected={configPresent} onForgotConfig={noop} />
      <OfflineBadge />
    </ToastProvider>
  );
}
