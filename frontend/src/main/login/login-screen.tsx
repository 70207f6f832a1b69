// The account screens of the setup wizard's first step: sign in, create an account, confirm it
// with an e-mailed code, ask for a password reset, enter the reset code, set a new password; and
// the provider sign-in through the browser.
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import Checkbox from "@mui/joy/Checkbox";
import CircularProgress from "@mui/joy/CircularProgress";
import Divider from "@mui/joy/Divider";
import Link from "@mui/joy/Link";
import Stack from "@mui/joy/Stack";
import Typography from "@mui/joy/Typography";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import {
  resendVerificationEmail,
  sendPasswordResetCode,
  signInWithEmail,
  signUpWithEmail,
  verifyRecoveryOtp,
  verifySignupOtp,
  type OAuthProvider,
} from "../../api/account";
import { backend, buildBackendSettings, LOCAL_PROVIDER_SIGN_IN_TEXT } from "../../api/backend";
import { listenWhileMounted } from "../../api/events";
import { useAuth } from "../../auth/auth-provider";
import { cancelProviderSignIn, startProviderSignIn } from "../../auth/sign-in-window";
import { LoadingButton } from "../../shared/components/loading-button";
import { QuilloLogoFull } from "../../shared/components/logo";
import { useFocusFirstEmpty } from "../../shared/first-focus";
import { userErrorText } from "../../shared/helpers";
import { EmailField, PasswordField, PhoneField } from "../components/connection/field";
import { Notices } from "../components/connection/notices";
import { INVALID_PHONE_MESSAGE, isValidPhone } from "../components/connection/rules";
import { MailIcon } from "../components/icons";
import { CodeField } from "./code-field";
import { AppleMark, GoogleMark } from "./provider-logos";

export type LoginView = "login" | "register" | "verify" | "forgot-password" | "reset-code" | "reset-password";

export const VIEW_FADE_MS = 180;
export const RESEND_COOLDOWN_S = 60;
export const LOGIN_NOTICE_MS = 3500;

/** A countdown in whole seconds, lowered once a second while above 0. */
function useCooldown(): [number, (s: number) => void] {
  const [left, setLeft] = useState(0);
  useEffect(() => {
    if (left <= 0) return;
    const timer = setTimeout(() => setLeft((n) => n - 1), 1000);
    return () => clearTimeout(timer);
  }, [left]);
  return [left, setLeft];
}

const Title = ({ children }: { children: ReactNode }) => (
  <Typography level="h4" sx={{ textAlign: "center" }}>
    {children}
  </Typography>
);

const Or = () => (
  <Divider sx={{ my: 0.5 }}>
    <Typography level="body-xs">or</Typography>
  </Divider>
);

function CodeBadge() {
  return (
    <Box
      sx={{
        width: 56,
        height: 56,
        borderRadius: "50%",
        bgcolor: "primary.softBg",
        color: "primary.500",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        mx: "auto",
      }}
    >
      <MailIcon size={24} />
    </Box>
  );
}

export function LoginScreen({
  onAuthenticated,
  logoAnimated = false,
}: {
  onAuthenticated: () => void;
  logoAnimated?: boolean;
}) {
  const { setNeedsPasswordReset } = useAuth();
  const [view, setViewState] = useState<LoginView>("login");
  const [visible, setVisible] = useState(true);
  const [loginEmail, setLoginEmail] = useState("");
  const [loginPassword, setLoginPassword] = useState("");
  const [signingIn, setSigningIn] = useState(false);
  const [regEmail, setRegEmail] = useState("");
  const [regPhone, setRegPhone] = useState("");
  const [regPassword, setRegPassword] = useState("");
  const [regConfirm, setRegConfirm] = useState("");
  const [agreed, setAgreed] = useState(false);
  const [registering, setRegistering] = useState(false);
  const [verifyEmail, setVerifyEmail] = useState("");
  const [signupCode, setSignupCode] = useState("");
  const [verifyingSignup, setVerifyingSignup] = useState(false);
  const [resendingSignup, setResendingSignup] = useState(false);
  const [signupCooldown, setSignupCooldown] = useCooldown();
  const [resetEmail, setResetEmail] = useState("");
  const [sendingReset, setSendingReset] = useState(false);
  const [resetCode, setResetCode] = useState("");
  const [verifyingReset, setVerifyingReset] = useState(false);
  const [resendingReset, setResendingReset] = useState(false);
  const [resetCooldown, setResetCooldown] = useCooldown();
  const [newPassword, setNewPassword] = useState("");
  const [newConfirm, setNewConfirm] = useState("");
  const [updatingPassword, setUpdatingPassword] = useState(false);
  const [providerWaiting, setProviderWaiting] = useState(false);
  const [providerLabel, setProviderLabel] = useState<"Google" | "Apple">("Google");
  const [providerCompleting, setProviderCompleting] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [noticeText, setNoticeText] = useState<string | null>(null);
  const [nextView, setNextView] = useState<LoginView | null>(null);

  const setView = useCallback((next: LoginView) => {
    setVisible(false);
    setNextView(next);
  }, []);
  useEffect(() => {
    if (nextView === null) return;
    const timer = setTimeout(() => {
      setViewState(nextView);
      setNextView(null);
      setVisible(true);
      setErrorText(null);
    }, VIEW_FADE_MS);
    return () => clearTimeout(timer);
  }, [nextView]);

  const fail = (err: unknown) => setErrorText(userErrorText(err));

  const signIn = useCallback(async () => {
    if (!loginEmail || !loginPassword) return;
    setSigningIn(true);
    setErrorText(null);
    try {
      await signInWithEmail(loginEmail, loginPassword);
      onAuthenticated();
    } catch (err) {
      fail(err);
    } finally {
      setSigningIn(false);
    }
  }, [loginEmail, loginPassword, onAuthenticated]);

  // Enter anywhere in the window signs in while the sign-in view shows.
  useEffect(() => {
    if (view !== "login" || signingIn) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Enter" && !e.defaultPrevented) void signIn();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [view, signingIn, signIn]);

  // The relay's answers end the waiting state; the session itself comes through the auth context.
  useEffect(
    () =>
      listenWhileMounted("oauth-callback", (e) => {
        const payload = e.payload;
        if (payload && typeof payload === "object" && "error" in payload) {
          setProviderWaiting(false);
          setProviderCompleting(false);
        } else setProviderCompleting(true);
      }),
    [],
  );

  const startProvider = async (provider: OAuthProvider) => {
    if (buildBackendSettings().local) return setErrorText(LOCAL_PROVIDER_SIGN_IN_TEXT);
    setErrorText(null);
    setProviderLabel(provider === "apple" ? "Apple" : "Google");
    setProviderWaiting(true);
    setProviderCompleting(false);
    try {
      await startProviderSignIn(provider);
    } catch (err) {
      setProviderWaiting(false);
      setProviderCompleting(false);
      fail(err);
    }
  };

  const register = async () => {
    if (!regEmail || !regPhone || !regPassword || !regConfirm) return;
    if (!isValidPhone(regPhone)) return setErrorText(INVALID_PHONE_MESSAGE);
    if (regPassword !== regConfirm) return setErrorText("Passwords do not match.");
    if (!agreed) return setErrorText("You must agree to the Terms of Service.");
    setRegistering(true);
    setErrorText(null);
    try {
      await signUpWithEmail(regEmail, regPhone, regPassword);
      setVerifyEmail(regEmail);
      setSignupCooldown(RESEND_COOLDOWN_S);
      setView("verify");
    } catch (err) {
      fail(err);
    } finally {
      setRegistering(false);
    }
  };

  const verifySignup = async () => {
    if (signupCode.trim() === "") return;
    setVerifyingSignup(true);
    setErrorText(null);
    try {
      await verifySignupOtp(verifyEmail, signupCode);
      onAuthenticated();
    } catch (err) {
      fail(err);
    } finally {
      setVerifyingSignup(false);
    }
  };

  const resendSignup = async () => {
    setResendingSignup(true);
    try {
      await resendVerificationEmail(verifyEmail);
      setNoticeText("Verification code resent.");
      setSignupCooldown(RESEND_COOLDOWN_S);
    } catch (err) {
      fail(err);
    } finally {
      setResendingSignup(false);
    }
  };

  const sendReset = async (again: boolean) => {
    const email = resetEmail.trim();
    if (email === "") return;
    if (again) setResendingReset(true);
    else {
      setSendingReset(true);
      setErrorText(null);
    }
    try {
      await sendPasswordResetCode(email);
      setResetCooldown(RESEND_COOLDOWN_S);
      if (again) setNoticeText("Reset code resent.");
      else {
        setResetCode("");
        setView("reset-code");
      }
    } catch (err) {
      fail(err);
    } finally {
      setSendingReset(false);
      setResendingReset(false);
    }
  };

  const verifyReset = async () => {
    if (resetCode.trim() === "") return;
    setVerifyingReset(true);
    setErrorText(null);
    // Set first: the code signs the user in, and while the flag is set that sign-in is no login.
    setNeedsPasswordReset(true);
    try {
      await verifyRecoveryOtp(resetEmail.trim(), resetCode);
      setView("reset-password");
    } catch (err) {
      setNeedsPasswordReset(false);
      fail(err);
    } finally {
      setVerifyingReset(false);
    }
  };

  const cancelReset = () => {
    setNeedsPasswordReset(false);
    setView("login");
  };

  const updatePassword = async () => {
    if (newPassword === "" || newPassword !== newConfirm) return setErrorText("Passwords do not match.");
    if (newPassword.length < 8) return setErrorText("Password must be at least 8 characters.");
    setUpdatingPassword(true);
    setErrorText(null);
    try {
      const { error } = await backend().auth.updateUser({ password: newPassword });
      if (error) throw new Error(error.message);
      setNeedsPasswordReset(false);
      setNewPassword("");
      setNewConfirm("");
      setNoticeText("Password updated. You can now sign in.");
      setView("login");
    } catch (err) {
      fail(err);
    } finally {
      setUpdatingPassword(false);
    }
  };

  const providerBlock = providerWaiting ? (
    <Stack spacing={0.5} alignItems="center">
      <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <CircularProgress
          sx={{
            "--CircularProgress-size": "18px",
            "--CircularProgress-trackThickness": "2px",
            "--CircularProgress-progressThickness": "2px",
          }}
        />
        <Typography level="body-sm">
          {providerCompleting ? "Completing sign-in…" : `Waiting for ${providerLabel} sign-in…`}
        </Typography>
      </Box>
      <Link
        component="button"
        type="button"
        level="body-xs"
        onClick={() => {
          cancelProviderSignIn();
          setProviderWaiting(false);
          setProviderCompleting(false);
        }}
      >
        Cancel
      </Link>
    </Stack>
  ) : (
    <Stack spacing={1}>
      {(
        [
          ["google", "Continue with Google", <GoogleMark key="g" />],
          ["apple", "Continue with Apple", <AppleMark key="a" />],
        ] as const
      ).map(([provider, label, logo]) => (
        <Button
          key={provider}
          variant="outlined"
          color="neutral"
          startDecorator={logo}
          sx={{ justifyContent: "flex-start" }}
          onClick={() => void startProvider(provider)}
        >
          {label}
        </Button>
      ))}
    </Stack>
  );

  const loginLink = (label: string, onClick = () => setView("login")) => (
    <Link component="button" type="button" level="body-sm" onClick={onClick} sx={{ alignSelf: "center" }}>
      {label}
    </Link>
  );

  const codeView = (props: {
    title: string;
    email: string;
    tail: string;
    code: string;
    setCode: (code: string) => void;
    verify: () => void;
    verifying: boolean;
    cooldown: number;
    resending: boolean;
    resend: () => void;
    back: ReactNode;
  }) => (
    <Stack spacing={1.5} alignItems="center">
      <CodeBadge />
      <Title>{props.title}</Title>
      <Typography level="body-sm" sx={{ maxWidth: 280, textAlign: "center" }}>
        We sent a 6-digit code to{" "}
        <Typography component="span" fontWeight="lg">
          {props.email}
        </Typography>
        {props.tail}
      </Typography>
      <CodeField value={props.code} onValue={props.setCode} onEnter={props.verify} />
      <LoadingButton
        data-main-action
        sx={{ width: "100%", maxWidth: 240 }}
        loading={props.verifying}
        disabled={props.code.length !== 6}
        onClick={props.verify}
      >
        Verify
      </LoadingButton>
      <LoadingButton variant="plain" loading={props.resending} disabled={props.cooldown > 0} onClick={props.resend}>
        {props.cooldown > 0 ? `Resend in ${props.cooldown}s` : "Resend code"}
      </LoadingButton>
      {props.back}
    </Stack>
  );

  const mismatch = (a: string, b: string) => b !== "" && a !== b;

  const views: Record<LoginView, () => ReactNode> = {
    login: () => (
      <Stack spacing={1.5}>
        <EmailField label="Email" value={loginEmail} onValue={setLoginEmail} />
        <PasswordField
          label="Password"
          value={loginPassword}
          onValue={setLoginPassword}
          labelEnd={
            <Link
              component="button"
              type="button"
              level="body-xs"
              onClick={() => {
                setResetEmail(loginEmail);
                setView("forgot-password");
              }}
            >
              Forgot password?
            </Link>
          }
        />
        <LoadingButton
          data-main-action
          loading={signingIn}
          disabled={!loginEmail || !loginPassword || providerWaiting}
          onClick={() => void signIn()}
        >
          Sign in
        </LoadingButton>
        <Or />
        {providerBlock}
        <Typography level="body-sm" sx={{ textAlign: "center" }}>
          Don&apos;t have an account?{" "}
          <Link component="button" type="button" onClick={() => setView("register")}>
            Create one
          </Link>
        </Typography>
      </Stack>
    ),
    register: () => {
      return (
        <Stack spacing={1.5}>
          <Title>Create an account</Title>
          <EmailField label="Email" value={regEmail} onValue={setRegEmail} />
          <PhoneField value={regPhone} onValue={setRegPhone} />
          <PasswordField label="Password" value={regPassword} onValue={setRegPassword} />
          <PasswordField
            label="Confirm password"
            value={regConfirm}
            onValue={setRegConfirm}
            color={mismatch(regPassword, regConfirm) ? "danger" : undefined}
          />
          <Checkbox
            size="sm"
            checked={agreed}
            onChange={(e) => setAgreed(e.target.checked)}
            label={
              <>
                I agree to the <Link href="#">Terms of Service</Link>
              </>
            }
          />
          <LoadingButton
            data-main-action
            loading={registering}
            disabled={!regEmail || !regPhone || !regPassword || !regConfirm || !isValidPhone(regPhone) || !agreed}
            onClick={() => void register()}
          >
            Create account
          </LoadingButton>
          <Or />
          {providerBlock}
          <Typography level="body-sm" sx={{ textAlign: "center" }}>
            Already have an account?{" "}
            <Link component="button" type="button" onClick={() => setView("login")}>
              Sign in
            </Link>
          </Typography>
        </Stack>
      );
    },
    verify: () =>
      codeView({
        title: "Enter verification code",
        email: verifyEmail,
        tail: ". Enter it below to confirm your account.",
        code: signupCode,
        setCode: setSignupCode,
        verify: () => void verifySignup(),
        verifying: verifyingSignup,
        cooldown: signupCooldown,
        resending: resendingSignup,
        resend: () => void resendSignup(),
        back: loginLink("Back to sign in"),
      }),
    "forgot-password": () => (
      <Stack spacing={1.5}>
        <Title>Reset your password</Title>
        <Typography level="body-sm" sx={{ textAlign: "center" }}>
          Enter your email and we&apos;ll send you a reset link.
        </Typography>
        <EmailField
          label="Email"
          value={resetEmail}
          onValue={setResetEmail}
          onKeyDown={(e) => e.key === "Enter" && void sendReset(false)}
        />
        <LoadingButton
          data-main-action
          loading={sendingReset}
          disabled={resetEmail.trim() === ""}
          onClick={() => void sendReset(false)}
        >
          Send verification
        </LoadingButton>
        {loginLink("Back to sign in")}
      </Stack>
    ),
    "reset-code": () =>
      codeView({
        title: "Enter reset code",
        email: resetEmail,
        tail: ". Enter it below to set a new password.",
        code: resetCode,
        setCode: setResetCode,
        verify: () => void verifyReset(),
        verifying: verifyingReset,
        cooldown: resetCooldown,
        resending: resendingReset,
        resend: () => void sendReset(true),
        back: loginLink("Cancel", cancelReset),
      }),
    "reset-password": () => (
      <Stack spacing={1.5}>
        <Title>Set new password</Title>
        <PasswordField label="New password" value={newPassword} onValue={setNewPassword} />
        <PasswordField
          label="Confirm new password"
          value={newConfirm}
          onValue={setNewConfirm}
          color={mismatch(newPassword, newConfirm) ? "danger" : undefined}
        />
        <LoadingButton
          data-main-action
          loading={updatingPassword}
          disabled={newPassword === "" || newConfirm === ""}
          onClick={() => void updatePassword()}
        >
          Update password
        </LoadingButton>
        {loginLink("Cancel", cancelReset)}
      </Stack>
    ),
  };

  const closeError = useCallback(() => setErrorText(null), []);
  const closeNotice = useCallback(() => setNoticeText(null), []);
  // Each view, as it appears, takes the keys typed next in its first empty field.
  const viewBox = useRef<HTMLDivElement>(null);
  useFocusFirstEmpty(viewBox, view);

  return (
    <Box data-login-view={view} sx={{ width: "100%", maxWidth: 400, px: 4, boxSizing: "border-box", mx: "auto" }}>
      <Box sx={{ display: "flex", justifyContent: "center", mt: "-21px", mb: "28px" }}>
        <QuilloLogoFull height={72} animated={!logoAnimated} />
      </Box>
      <Box
        ref={viewBox}
        sx={{
          opacity: visible ? 1 : 0,
          transition: `opacity ${VIEW_FADE_MS / 1000}s`,
          pointerEvents: visible ? "auto" : "none",
        }}
      >
        {views[view]()}
      </Box>
      <Notices
        errorText={errorText}
        noticeText={noticeText}
        onCloseError={closeError}
        onCloseNotice={closeNotice}
        hideAfterMs={LOGIN_NOTICE_MS}
      />
    </Box>
  );
}
