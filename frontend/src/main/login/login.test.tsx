import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { backend, createBackendClient, setBackendClient } from "../../api/backend";
import type { AuthValue } from "../../auth/auth-provider";
import { closeProviderSignIn } from "../../auth/sign-in-window";
import { FakeBackend, memoryStorage } from "../../test/fake-backend";
import { FakeCore } from "../../test/fake-core";
import { ThemeRoot } from "../../theme/theme-root";
import { LoginScreen } from "./login-screen";
import { ProfileConfirmation } from "./profile-confirmation";

const auth = vi.hoisted(() => ({ current: {} as Partial<AuthValue> }));
vi.mock("../../auth/auth-provider", () => ({ useAuth: () => auth.current }));

let fake: FakeBackend;
let core: FakeCore;
const onAuthenticated = vi.fn();
const setNeedsPasswordReset = vi.fn();

beforeAll(async () => {
  fake = await new FakeBackend().start();
  fake.addUser("known@acme.test", "right password");
});
afterAll(() => fake.stop());
beforeEach(() => {
  core = new FakeCore().install();
  setBackendClient(createBackendClient({ url: fake.url, key: "anon" }, memoryStorage()));
  onAuthenticated.mockReset();
  setNeedsPasswordReset.mockReset();
  auth.current = { setNeedsPasswordReset };
  closeProviderSignIn();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

const mount = () =>
  render(
    <ThemeRoot page="main">
      <LoginScreen onAuthenticated={onAuthenticated} />
    </ThemeRoot>,
  );
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const click = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));
const view = () => document.querySelector("[data-login-view]")?.getAttribute("data-login-view");
const link = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const toView = async (name: string) => waitFor(() => expect(view()).toBe(name));

async function register(email: string) {
  mount();
  link("Create one");
  await toView("register");
  type("Email", email);
  type("Phone number", "+420 (123) 456-789");
  type("Password", "pw-long-enough");
  type("Confirm password", "pw-long-enough");
  fireEvent.click(screen.getByRole("checkbox"));
  click("Create account");
  await toView("verify");
}

describe("sign in", () => {
  it("signs in with the right password, and shows the backend's refusal of a wrong one", async () => {
    mount();
    type("Email", "known@acme.test");
    type("Password", "wrong");
    click("Sign in");
    expect((await screen.findByRole("alert")).textContent).toContain("Invalid login credentials");
    expect(onAuthenticated).not.toHaveBeenCalled();
    type("Password", "right password");
    fireEvent.keyDown(window, { key: "Enter" });
    await waitFor(() => expect(onAuthenticated).toHaveBeenCalledTimes(1));
  });

  it("carries the typed e-mail into the reset request", async () => {
    mount();
    type("Email", "known@acme.test");
    link("Forgot password?");
    await toView("forgot-password");
    expect(screen.getByLabelText("Email")).toHaveProperty("value", "known@acme.test");
  });
});

describe("create an account", () => {
  it.each([
    ["+420 (123) 456-789", true],
    ["12345", false],
    ["12a4567", false],
    ["", false],
  ])("with the phone %j the button is enabled: %s", async (phone, enabled) => {
    mount();
    link("Create one");
    await toView("register");
    type("Email", "new@acme.test");
    type("Phone number", phone);
    type("Password", "pw");
    type("Confirm password", "pw");
    fireEvent.click(screen.getByRole("checkbox"));
    expect(screen.getByRole("button", { name: "Create account" })).toHaveProperty("disabled", !enabled);
    expect(screen.queryByText("Enter a valid phone number (7–15 digits, optional leading +).") !== null).toBe(
      phone !== "" && !enabled,
    );
  });

  it("refuses a confirmation that differs", async () => {
    mount();
    link("Create one");
    await toView("register");
    type("Email", "new@acme.test");
    type("Phone number", "+1 555 000 0000");
    type("Password", "one");
    type("Confirm password", "two");
    fireEvent.click(screen.getByRole("checkbox"));
    click("Create account");
    expect((await screen.findByRole("alert")).textContent).toContain("Passwords do not match.");
  });

  it("filters the code, counts the resend down from 60 and verifies", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await register(`fresh-${Date.now()}@acme.test`);
    const code = screen.getByLabelText("Verification code");
    fireEvent.change(code, { target: { value: "12a34b56c78" } });
    expect(code).toHaveProperty("value", "123456");
    expect(screen.getByRole("button", { name: "Resend in 60s" })).toHaveProperty("disabled", true);
    act(() => void vi.advanceTimersByTime(1000));
    expect(screen.getByRole("button", { name: "Resend in 59s" })).toBeTruthy();
    for (let i = 0; i < 59; i += 1) act(() => void vi.advanceTimersByTime(1000));
    vi.useRealTimers();
    expect(screen.getByRole("button", { name: "Resend code" })).toHaveProperty("disabled", false);
    click("Verify");
    await waitFor(() => expect(onAuthenticated).toHaveBeenCalledTimes(1));
  });

  it("with five digits keeps Verify disabled, but Enter submits them and shows the refusal", async () => {
    await register(`five-${Date.now()}@acme.test`);
    const code = screen.getByLabelText("Verification code");
    fireEvent.change(code, { target: { value: "12345" } });
    expect(screen.getByRole("button", { name: "Verify" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(code, { key: "Enter" });
    expect((await screen.findByRole("alert")).textContent).toContain("Token has expired or is invalid");
    expect(onAuthenticated).not.toHaveBeenCalled();
    expect(fake.requestsTo("/auth/v1/verify").at(-1)?.body).toMatchObject({ token: "12345" });
  });
});

/** From sign in through the reset request to the reset code; when the code was asked for. */
async function toResetCode(): Promise<number> {
  mount();
  link("Forgot password?");
  await toView("forgot-password");
  type("Email", " known@acme.test ");
  const sent = Date.now();
  click("Send verification");
  await toView("reset-code");
  return sent;
}

describe("password reset", () => {
  async function toNewPassword() {
    const sent = await toResetCode();
    // The countdown runs on real time here: it started at 60 and has lost at most a second for
    // each second gone since the code was asked for (a busy machine takes seconds to get here).
    const left = Number(
      /^Resend in (\d+)s$/.exec(screen.getByRole("button", { name: /^Resend in / }).textContent ?? "")?.[1],
    );
    expect(left).toBeLessThanOrEqual(60);
    expect(left).toBeGreaterThanOrEqual(60 - Math.ceil((Date.now() - sent) / 1000));
    fireEvent.change(screen.getByLabelText("Verification code"), { target: { value: "123456" } });
    click("Verify");
    await toView("reset-password");
    expect(setNeedsPasswordReset.mock.calls).toEqual([[true]]);
  }

  it.each([
    ["seven", "sevench", "sevench", "Password must be at least 8 characters."],
    ["a mismatch", "long enough 1", "long enough 2", "Passwords do not match."],
    ["a short mismatch", "short", "shorter", "Passwords do not match."],
  ])("refuses %s", async (_name, password, confirm, text) => {
    await toNewPassword();
    type("New password", password);
    type("Confirm new password", confirm);
    click("Update password");
    expect((await screen.findByRole("alert")).textContent).toContain(text);
  });

  it("a refused recovery code clears the reset flag again", async () => {
    mount();
    link("Forgot password?");
    await toView("forgot-password");
    type("Email", "known@acme.test");
    click("Send verification");
    await toView("reset-code");
    fireEvent.change(screen.getByLabelText("Verification code"), { target: { value: "999999" } });
    click("Verify");
    expect((await screen.findByRole("alert")).textContent).toContain("Token has expired or is invalid");
    expect(setNeedsPasswordReset.mock.calls).toEqual([[true], [false]]);
  });
});

describe("resending a code", () => {
  it.each([
    [
      "the sign-up code",
      () => register(`again-${Date.now()}@acme.test`),
      "Verification code resent.",
      "/auth/v1/resend",
    ],
    ["the reset code", toResetCode, "Reset code resent.", "/auth/v1/recover"],
  ])("%s counts down from 60 again after each resend", async (_name, open, notice, path) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await open();
    const sent = fake.requestsTo(path).length;
    for (let i = 0; i < 60; i += 1) act(() => void vi.advanceTimersByTime(1000));
    click("Resend code");
    expect(await screen.findByText(notice)).toBeTruthy();
    expect(fake.requestsTo(path)).toHaveLength(sent + 1);
    expect(screen.getByRole("button", { name: "Resend in 60s" })).toHaveProperty("disabled", true);
    act(() => void vi.advanceTimersByTime(1000));
    expect(screen.getByRole("button", { name: "Resend in 59s" })).toHaveProperty("disabled", true);
  });
});

describe("provider sign-in", () => {
  it("arms the relay, waits, completes on a payload and ends on an error", async () => {
    mount();
    click(/Continue with Google/);
    expect(await screen.findByText("Waiting for Google sign-in…")).toBeTruthy();
    await waitFor(() => expect(core.callsOf("open_url")).toHaveLength(1));
    expect(core.armedRelays).toHaveLength(1);
    const opened = new URL(String(core.callsOf("open_url")[0].args!.url));
    expect(opened.searchParams.get("redirect_to")).toBe(`http://127.0.0.1:27420/auth/callback?relay=relay-1`);
    expect(screen.getByRole("button", { name: "Sign in" })).toHaveProperty("disabled", true);
    act(() => core.emit("oauth-callback", { code: "c", relay: "relay-1" }));
    expect(screen.getByText("Completing sign-in…")).toBeTruthy();
    act(() => core.emit("oauth-callback", { error: "access_denied", relay: "relay-1" }));
    // Each provider's button is named once, by its text alone.
    expect(screen.getByRole("button", { name: /Continue with Google/ })).toHaveProperty(
      "textContent",
      "Continue with Google",
    );
    expect(screen.getByRole("button", { name: "Continue with Google" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Continue with Apple" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Cancel stops waiting; a start the core refuses shows its text", async () => {
    mount();
    click(/Continue with Apple/);
    expect(await screen.findByText("Waiting for Apple sign-in…")).toBeTruthy();
    link("Cancel");
    expect(screen.getByRole("button", { name: /Continue with Apple/ })).toBeTruthy();
    core.handle("arm_sign_in", () => {
      throw "the local sign-in relay is not running";
    });
    click(/Continue with Google/);
    expect((await screen.findByRole("alert")).textContent).toContain("the local sign-in relay is not running");
    expect(screen.getByRole("button", { name: /Continue with Google/ })).toBeTruthy();
  });

  it.each(["Google", "Apple"])("with the local backend, %s says in one line that it cannot sign in", async (name) => {
    vi.stubEnv("VITE_QUILLO_LOCAL_BACKEND", "true");
    try {
      mount();
      click(new RegExp(`Continue with ${name}`));
      expect((await screen.findByRole("alert")).textContent).toContain("needs a hosted account backend");
      expect(screen.queryByText(`Waiting for ${name} sign-in…`)).toBeNull();
      expect(core.callsOf("open_url")).toHaveLength(0);
      expect(core.armedRelays).toHaveLength(0);
    } finally {
      vi.unstubAllEnvs();
    }
  });
});

describe("profile confirmation", () => {
  it("stores the profile and moves on; a broken phone disables it", async () => {
    const id = fake.addUser("sso@acme.test", "x", "google");
    const { data } = await backend().auth.signInWithPassword({ email: "sso@acme.test", password: "x" });
    const setProfile = vi.fn();
    const setNeedsProfileConfirmation = vi.fn();
    const onConfirmed = vi.fn();
    auth.current = {
      user: { ...data.user!, user_metadata: { name: "Sam Sso", phone: "" } },
      setProfile,
      setNeedsProfileConfirmation,
    };
    render(
      <ThemeRoot page="main">
        <ProfileConfirmation onConfirmed={onConfirmed} />
      </ThemeRoot>,
    );
    expect(screen.getByLabelText("Full name")).toHaveProperty("value", "Sam Sso");
    expect(screen.getByLabelText("Email")).toHaveProperty("disabled", true);
    type("Phone number", "12a4567");
    expect(screen.getByRole("button", { name: "Confirm & Continue" })).toHaveProperty("disabled", true);
    type("Phone number", "");
    click("Confirm & Continue");
    await waitFor(() => expect(onConfirmed).toHaveBeenCalledTimes(1));
    expect(setProfile).toHaveBeenCalledWith(expect.objectContaining({ id, full_name: "Sam Sso" }));
    expect(setNeedsProfileConfirmation).toHaveBeenCalledWith(false);
  });
});

describe("the keyboard's place on each view", () => {
  const code = () => screen.getByLabelText("Verification code");
  it.each<[string, () => Promise<void>, () => Element]>([
    [
      "sign in: the e-mail",
      async () => {
        mount();
      },
      () => screen.getByLabelText("Email"),
    ],
    [
      "back at sign in with the e-mail typed: the password",
      async () => {
        mount();
        type("Email", "known@acme.test");
        link("Create one");
        await toView("register");
        link("Sign in");
        await toView("login");
      },
      () => screen.getByLabelText("Password"),
    ],
    [
      "create an account: the e-mail",
      async () => {
        mount();
        link("Create one");
        await toView("register");
      },
      () => screen.getByLabelText("Email"),
    ],
    ["the sign-up code", () => register("focus@acme.test"), code],
    [
      "reset request with the e-mail carried over: Send verification",
      async () => {
        mount();
        type("Email", "known@acme.test");
        link("Forgot password?");
        await toView("forgot-password");
      },
      () => screen.getByRole("button", { name: "Send verification" }),
    ],
    ["the reset code", async () => void (await toResetCode()), code],
  ])("%s", async (_name, reach, expected) => {
    await reach();
    await waitFor(() => expect(document.activeElement).toBe(expected()));
  });

  it("profile confirmation with the name from the provider: the phone; with nothing: the name", () => {
    auth.current = {
      user: { id: "u", email: "sso@acme.test", user_metadata: { name: "Sam Sso" } } as unknown as AuthValue["user"],
    };
    const { unmount } = render(
      <ThemeRoot page="main">
        <ProfileConfirmation onConfirmed={() => undefined} />
      </ThemeRoot>,
    );
    expect(document.activeElement).toBe(screen.getByLabelText("Phone number"));
    unmount();
    auth.current = { user: { id: "u", email: "sso@acme.test", user_metadata: {} } as unknown as AuthValue["user"] };
    render(
      <ThemeRoot page="main">
        <ProfileConfirmation onConfirmed={() => undefined} />
      </ThemeRoot>,
    );
    expect(document.activeElement).toBe(screen.getByLabelText("Full name"));
  });
});
