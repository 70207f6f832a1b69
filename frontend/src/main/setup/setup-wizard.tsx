// The full-window first run: sign in, confirm the profile, connect Jira (or take the connection
// kept with the account), confirm the Jira user, offer the browser extension, and index the
// issues under the particle field; then hand over to the root gate.
import Avatar from "@mui/joy/Avatar";
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import IconButton from "@mui/joy/IconButton";
import Stack from "@mui/joy/Stack";
import Typography from "@mui/joy/Typography";
import { useCallback, useEffect, useRef, useState, type ComponentType, type ReactNode } from "react";
import {
  getCurrentUser,
  getExtensionLastHeartbeat,
  openUrl,
  refreshCache,
  saveConfig,
  setTrayAvailable,
} from "../../api/commands";
import { getJiraCredentials } from "../../api/vault";
import { useAuth } from "../../auth/auth-provider";
import { claimLocalWork } from "../../auth/work-owner";
import { useReadJiraConfig } from "../../hooks/use-jira-config";
import { LoadingButton } from "../../shared/components/loading-button";
import { EXTENSION_URLS } from "../../shared/extension-links";
import { QuilloLogoFull } from "../../shared/components/logo";
import { useFocusFirstEmpty } from "../../shared/first-focus";
import { errorMessage } from "../../shared/helpers";
import type { CurrentUser } from "../../shared/types";
import { usePalette } from "../../theme/use-palette";

import { connectJira, type JiraCredentialsInput } from "../components/connection/connect";
import { allFilled, JiraFields } from "../components/connection/jira-fields";
import { Notices } from "../components/connection/notices";
import { ProviderChooser } from "../components/connection/provider-chooser";
import { normaliseSiteUrl } from "../components/connection/rules";
import { LoginScreen } from "../login/login-screen";
import { ProfileConfirmation } from "../login/profile-confirmation";
import { TitleBar } from "../titlebar";
import { EXTENSION_SLIDES } from "./slides";
import { ParticleField, TrophyBadge, type ParticleFieldHandle } from "./wizard-pieces";

export type WizardStep =
  "login" | "profile-confirmation" | "credentials-type" | "credentials" | "confirm" | "extension" | "indexing";
type IndexPhase = "connecting" | "fetching" | "counting" | "done";
type DetectState = "idle" | "checking" | "success" | "failed";

export const EXTENSION_FRESH_MS = 35_000;
export const HEARTBEAT_POLL_MS = 3000;
export const STEP_FADE_MS = 200;
export const SLIDE_FADE_MS = 180;
export const STATUS_FADE_MS = 300;
export const WIZARD_NOTICE_MS = 2000;

const WizardTitleBar = TitleBar as ComponentType<{ hideMaximize?: boolean }>;
const fresh = (beat: number) => beat > 0 && Date.now() - beat < EXTENSION_FRESH_MS;
const doneText = (n: number) => (n === 1 ? "Done, 1 issue indexed" : `Done, ${n} issues indexed`);

const StillLogo = () => (
  <Box sx={{ display: "flex", justifyContent: "center", mt: "-21px", mb: "37px" }}>
    <QuilloLogoFull height={72} />
  </Box>
);

const Accent = ({ children }: { children: ReactNode }) => (
  <Typography component="span" color="primary" sx={{ fontStyle: "italic" }}>
    {children}
  </Typography>
);

export function SetupWizard({ onComplete }: { onComplete: () => void }) {
  const { user, isInitialized, needsProfileConfirmation, needsPasswordReset } = useAuth();
  const palette = usePalette();
  const [step, setStep] = useState<WizardStep>("login");
  const [stepVisible, setStepVisible] = useState(true);
  const [jira, setJira] = useState<JiraCredentialsInput>({ email: user?.email ?? "", baseUrl: "", token: "" });
  const [connecting, setConnecting] = useState(false);
  const readConfig = useReadJiraConfig();
  const [jiraUser, setJiraUser] = useState<CurrentUser | null>(null);
  const [slideIndex, setSlideIndex] = useState(0);
  const [slideOpacity, setSlideOpacity] = useState(1);
  const [detectState, setDetectState] = useState<DetectState>("idle");
  const [installClicked, setInstallClicked] = useState(false);
  const [indexPhase, setIndexPhase] = useState<IndexPhase>("connecting");
  const [statusText, setStatusText] = useState("");
  const [statusOpacity, setStatusOpacity] = useState(0);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [noticeText, setNoticeText] = useState<string | null>(null);
  const [confirmVisits, setConfirmVisits] = useState(0);

  const [openedAt] = useState(() => Date.now());
  const [logoShown, setLogoShown] = useState(false);
  const proceedBusy = useRef(false);
  const refreshStarted = useRef(false);
  const completed = useRef(false);
  const statusSeq = useRef(0);
  const indexPhaseRef = useRef<IndexPhase>("connecting");
  /** The user whose post-sign-in sequence ran; it runs once per sign-in. */
  const sequenceFor = useRef<string | null>(null);
  const live = useRef(true);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const particles = useRef<ParticleFieldHandle>(null);
  const stepRef = useRef(step);
  useEffect(() => {
    stepRef.current = step;
  }, [step]);

  const later = useCallback((ms: number, run: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      if (live.current) run();
    }, ms);
    timers.current.add(timer);
    return timer;
  }, []);
  useEffect(() => {
    live.current = true;
    const pending = timers.current;
    return () => {
      live.current = false;
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const goTo = useCallback(
    (next: WizardStep) => {
      setStepVisible(false);
      later(STEP_FADE_MS, () => {
        setStep(next);
        setStepVisible(true);
        if (next === "confirm") setConfirmVisits((n) => n + 1);
      });
    },
    [later],
  );

  const phase = (p: IndexPhase) => {
    indexPhaseRef.current = p;
    setIndexPhase(p);
  };

  const changeStatus = useCallback(
    (text: string, then?: () => void) => {
      const seq = ++statusSeq.current;
      setStatusOpacity(0);
      later(STATUS_FADE_MS, () => {
        if (seq !== statusSeq.current) return;
        setStatusText(text);
        setStatusOpacity(1);
        then?.();
      });
    },
    [later],
  );

  const finish = useCallback(
    (n: number) => {
      later(500, () =>
        changeStatus(doneText(n), () => {
          phase("done");
          const done = () => {
            if (completed.current || !live.current) return;
            completed.current = true;
            onComplete();
          };
          void (particles.current?.blowAway() ?? Promise.resolve()).then(done, done);
        }),
      );
    },
    [changeStatus, later, onComplete],
  );

  const runIndexing = useCallback(() => {
    if (refreshStarted.current) {
      console.warn("[setup] runRefreshCacheOnce called while already in-flight — skipped");
      return;
    }
    refreshStarted.current = true;
    let last = 0;
    let finished = false;
    const end = (n: number) => {
      if (finished) return;
      finished = true;
      finish(n);
    };
    refreshCache((message) => {
      if (message.error !== null) console.error("Cache refresh error:", message.error);
      last = message.synced;
      if (indexPhaseRef.current !== "counting" && message.synced > 0) {
        statusSeq.current += 1;
        phase("counting");
        setStatusText(`Indexed ${message.synced} issues`);
        setStatusOpacity(1);
      } else if (indexPhaseRef.current === "counting") setStatusText(`Indexed ${message.synced} issues`);
      if (message.done) end(message.synced);
    }).then(
      () => end(last),
      (err: unknown) => {
        console.error("refreshCache failed:", errorMessage(err));
        end(last);
      },
    );
  }, [finish]);

  const startIndexing = useCallback(() => {
    setTrayAvailable(true).catch(() => undefined);
    phase("connecting");
    setStatusText("");
    setStatusOpacity(0);
    proceedBusy.current = false;
    if (stepRef.current !== "indexing") goTo("indexing");
  }, [goTo]);

  // The indexing step's opening lines, then the run.
  useEffect(() => {
    if (step !== "indexing") return;
    const own: ReturnType<typeof setTimeout>[] = [];
    own.push(
      later(500, () =>
        changeStatus("Connecting…", () => {
          phase("connecting");
          own.push(
            later(900, () =>
              changeStatus("Fetching…", () => {
                phase("fetching");
                runIndexing();
              }),
            ),
          );
        }),
      ),
    );
    return () => own.forEach(clearTimeout);
  }, [step, later, changeStatus, runIndexing]);

  const heartbeat = () => getExtensionLastHeartbeat().catch(() => 0);

  const postSignIn = useCallback(
    async (profileJustConfirmed = false) => {
      if (!user) return;
      if (needsProfileConfirmation && !profileJustConfirmed) {
        goTo("profile-confirmation");
        return;
      }
      if (sequenceFor.current === user.id) return;
      sequenceFor.current = user.id;
      const stored = await getJiraCredentials(user.id).catch(() => null);
      if (!live.current) return;
      const site = stored ? normaliseSiteUrl(stored.atlassian_url) : null;
      if (stored && site && "url" in site) {
        try {
          await saveConfig(site.url, stored.email, stored.token, null, null);
          claimLocalWork(user);
          setLogoShown(true);
          if (fresh(await heartbeat())) startIndexing();
          else goTo("extension");
          return;
        } catch (err) {
          console.warn("[setup] the connection kept with the account could not be saved:", errorMessage(err));
          setErrorText(errorMessage(err));
        }
      }
      setLogoShown(true);
      goTo("credentials-type");
    },
    [user, needsProfileConfirmation, goTo, startIndexing],
  );

  // Reactions to the session, which changes outside the wizard.
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the step follows the session
    if (needsProfileConfirmation && user && step === "login") goTo("profile-confirmation");
  }, [needsProfileConfirmation, user, step, goTo]);
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the step follows the session
    if (user && isInitialized && !needsPasswordReset && step === "login") void postSignIn();
  }, [user, isInitialized, needsPasswordReset, step, postSignIn]);
  const [knownEmail, setKnownEmail] = useState(user?.email ?? "");
  if (user?.email && user.email !== knownEmail) {
    setKnownEmail(user.email);
    if (jira.email === "") setJira({ ...jira, email: user.email });
  }

  const connect = useCallback(async () => {
    if (connecting || !allFilled(jira)) return;
    setConnecting(true);
    setErrorText(null);
    try {
      const saved = await connectJira(jira, { user, readConfig, vaultFailure: "[setup] Vault upsert failed:" });
      setJira(saved);
      setJiraUser(await getCurrentUser());
      setLogoShown(true);
      goTo("confirm");
      later(500, () => setConnecting(false));
    } catch (err) {
      setConnecting(false);
      setErrorText(errorMessage(err));
    }
  }, [connecting, jira, user, readConfig, goTo, later]);

  useEffect(() => {
    if (step !== "credentials" || connecting) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Enter") void connect();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [step, connecting, connect]);

  const proceed = async () => {
    if (proceedBusy.current) return;
    proceedBusy.current = true;
    setSlideIndex(0);
    setSlideOpacity(1);
    setDetectState("idle");
    setInstallClicked(false);
    const beat = await heartbeat();
    if (beat > 0 && beat >= openedAt) startIndexing();
    else {
      proceedBusy.current = false;
      goTo("extension");
    }
  };

  // While the extension step shows, a fresh report moves on by itself.
  useEffect(() => {
    if (step !== "extension") return;
    const timer = setInterval(() => {
      void heartbeat().then((beat) => {
        if (fresh(beat) && stepRef.current === "extension") startIndexing();
      });
    }, HEARTBEAT_POLL_MS);
    return () => clearInterval(timer);
  }, [step, startIndexing]);

  const showSlide = (k: number) => {
    setSlideOpacity(0);
    later(SLIDE_FADE_MS, () => {
      setSlideIndex(k);
      setSlideOpacity(1);
    });
  };
  const detect = async () => {
    setDetectState("checking");
    if (fresh(await heartbeat())) {
      setDetectState("success");
      setNoticeText("Plugin detected");
    } else {
      setDetectState("failed");
      setErrorText("No extension detected");
    }
  };
  const install = (url: string) => {
    setInstallClicked(true);
    setDetectState("idle");
    openUrl(url).catch(() => undefined);
  };

  const count = EXTENSION_SLIDES.length;
  const steps: Record<WizardStep, () => ReactNode> = {
    login: () => <LoginScreen logoAnimated={logoShown} onAuthenticated={() => void postSignIn()} />,
    "profile-confirmation": () => <ProfileConfirmation onConfirmed={() => void postSignIn(true)} />,
    "credentials-type": () => (
      <Box sx={{ width: "100%" }}>
        <StillLogo />
        <Box sx={{ display: "flex", justifyContent: "center" }}>
          <ProviderChooser onSelect={() => goTo("credentials")} />
        </Box>
      </Box>
    ),
    credentials: () => (
      <Box sx={{ width: "100%", maxWidth: 400, px: 4, boxSizing: "border-box" }}>
        <StillLogo />
        <Stack spacing={1.5}>
          <JiraFields values={jira} onChange={setJira} disabled={connecting} />
          <LoadingButton
            data-main-action
            loading={connecting}
            disabled={!allFilled(jira)}
            onClick={() => void connect()}
          >
            Connect
          </LoadingButton>
          <Button variant="plain" onClick={() => goTo("extension")}>
            Skip for now
          </Button>
        </Stack>
      </Box>
    ),
    confirm: () => (
      <Stack spacing={2} sx={{ width: "100%", maxWidth: 400, px: 4, boxSizing: "border-box" }}>
        <Typography level="h3" sx={{ textAlign: "center", fontWeight: "lg" }}>
          Is this your <Accent>beautiful</Accent> self?
        </Typography>
        <Box
          sx={{ display: "flex", alignItems: "center", gap: 2, p: 2, borderRadius: "lg", bgcolor: "background.level1" }}
        >
          <Box sx={{ position: "relative", flexShrink: 0 }}>
            <Avatar
              src={jiraUser?.avatarDataUrl ?? undefined}
              alt={jiraUser?.displayName}
              sx={{ width: 64, height: 64 }}
            >
              {jiraUser?.displayName ? jiraUser.displayName.charAt(0).toUpperCase() : "?"}
            </Avatar>
            <Box sx={{ position: "absolute", right: -12, bottom: -10, pointerEvents: "none" }}>
              <TrophyBadge key={confirmVisits} palette={palette} />
            </Box>
          </Box>
          <Box sx={{ minWidth: 0 }}>
            <Typography level="title-md" noWrap>
              {jiraUser?.displayName}
            </Typography>
            <Typography level="body-sm" textColor="text.secondary" noWrap>
              {jira.email}
            </Typography>
          </Box>
        </Box>
        <Button data-main-action fullWidth onClick={() => void proceed()}>
          Proceed
        </Button>
        <Button
          fullWidth
          variant="plain"
          onClick={() => {
            setJiraUser(null);
            goTo("credentials");
          }}
        >
          Back to connection setup
        </Button>
      </Stack>
    ),
    extension: () => (
      <Stack spacing={2} sx={{ width: "100%", maxWidth: 400, minHeight: 480, px: 2, boxSizing: "border-box" }}>
        <Typography level="h3" sx={{ textAlign: "center" }}>
          Interested in the <Accent>browser extension</Accent>?
        </Typography>
        <Box
          sx={{
            position: "relative",
            width: "100%",
            aspectRatio: "16 / 9",
            bgcolor: "background.level2",
            border: "1.5px dashed",
            borderColor: "neutral.outlinedBorder",
            borderRadius: "md",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
          }}
        >
          <Typography level="body-xs" sx={{ textTransform: "uppercase", letterSpacing: "0.04em" }}>
            {`Image ${slideIndex + 1} / ${count}`}
          </Typography>
          <IconButton
            size="sm"
            aria-label="Previous slide"
            onClick={() => showSlide((slideIndex - 1 + count) % count)}
            sx={{ position: "absolute", left: 8, top: "50%", transform: "translateY(-50%)" }}
          >
            ‹
          </IconButton>
          <IconButton
            size="sm"
            aria-label="Next slide"
            onClick={() => showSlide((slideIndex + 1) % count)}
            sx={{ position: "absolute", right: 8, top: "50%", transform: "translateY(-50%)" }}
          >
            ›
          </IconButton>
        </Box>
        <Box sx={{ display: "flex", justifyContent: "center", gap: "6px" }}>
          {EXTENSION_SLIDES.map((slide, i) => (
            <Box
              key={slide.label}
              component="button"
              type="button"
              aria-label={`Go to slide ${i + 1}`}
              aria-current={i === slideIndex}
              onClick={() => showSlide(i)}
              sx={{
                height: 6,
                width: i === slideIndex ? 16 : 6,
                p: 0,
                border: 0,
                borderRadius: 3,
                cursor: "pointer",
                bgcolor: i === slideIndex ? "secondary.500" : "neutral.400",
                transition: "width 0.22s, background-color 0.22s",
              }}
            />
          ))}
        </Box>
        <Typography
          level="body-sm"
          textColor="text.secondary"
          sx={{
            textAlign: "center",
            lineHeight: 1.6,
            height: "6.4em",
            overflow: "hidden",
            opacity: slideOpacity,
            transition: "opacity 0.18s",
          }}
        >
          {EXTENSION_SLIDES[slideIndex].description}
        </Typography>
        {installClicked ? (
          detectState === "success" ? (
            <Button data-main-action onClick={startIndexing}>
              Continue
            </Button>
          ) : (
            <LoadingButton data-main-action loading={detectState === "checking"} onClick={() => void detect()}>
              Detect plugin
            </LoadingButton>
          )
        ) : (
          <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1 }}>
            <Button data-main-action onClick={() => install(EXTENSION_URLS.chrome)}>
              Chrome
            </Button>
            <Button onClick={() => install(EXTENSION_URLS.firefox)}>Firefox</Button>
          </Box>
        )}
        <Button variant="plain" onClick={startIndexing}>
          Skip
        </Button>
      </Stack>
    ),
    indexing: () => null,
  };

  const closeError = useCallback(() => setErrorText(null), []);
  const closeNotice = useCallback(() => setNoticeText(null), []);
  // Each step, as it appears, takes the keys typed next: in its first empty field, else on its
  // main action; so does the extension step's button that replaces the one just used.
  const stepLayer = useRef<HTMLDivElement>(null);
  useFocusFirstEmpty(stepLayer, `${step} ${installClicked} ${detectState}`);

  return (
    <Box
      data-wizard-step={step}
      sx={{
        height: "100vh",
        display: "flex",
        flexDirection: "column",
        bgcolor: "background.body",
        borderRadius: "12px",
        overflow: "hidden",
        isolation: "isolate",
      }}
    >
      <WizardTitleBar hideMaximize />
      <Box sx={{ position: "relative", flex: 1, minHeight: 0, overflow: "hidden" }}>
        {step === "indexing" && <ParticleField ref={particles} palette={palette} />}
        <Box
          ref={stepLayer}
          sx={{
            position: "absolute",
            inset: 0,
            zIndex: 1,
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            overflowY: "auto",
            opacity: stepVisible ? 1 : 0,
            transition: "opacity 0.2s ease",
            pointerEvents: stepVisible ? "auto" : "none",
          }}
        >
          {steps[step]()}
        </Box>
        {step === "indexing" && (
          <Typography
            role="status"
            data-index-phase={indexPhase}
            sx={{
              position: "absolute",
              left: "50%",
              bottom: 36,
              transform: "translateX(-50%)",
              zIndex: 2,
              pointerEvents: "none",
              fontWeight: 500,
              fontStyle: "italic",
              fontVariantNumeric: "tabular-nums",
              letterSpacing: "0.01em",
              minWidth: 220,
              minHeight: "1.5em",
              textAlign: "center",
              opacity: statusOpacity,
              transition: indexPhase === "counting" ? "none" : "opacity 0.3s",
            }}
          >
            {statusText}
          </Typography>
        )}
      </Box>
      <Notices
        errorText={errorText}
        noticeText={noticeText}
        onCloseError={closeError}
        onCloseNotice={closeNotice}
        hideAfterMs={WIZARD_NOTICE_MS}
      />
    </Box>
  );
}
