import { act, fireEvent, render, screen } from "@testing-library/react";
import { forwardRef, useEffect, useImperativeHandle } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthValue } from "../../auth/auth-provider";
import { EXTENSION_URLS } from "../../shared/extension-links";
import { FakeCore } from "../../test/fake-core";
import { queryWrapper } from "../../test/query-wrapper";
import { ThemeRoot } from "../../theme/theme-root";
import { SetupWizard } from "./setup-wizard";

const auth = vi.hoisted(() => ({ current: {} as Partial<AuthValue> }));
vi.mock("../../auth/auth-provider", () => ({ useAuth: () => auth.current }));
const vault = vi.hoisted(() => ({ getJiraCredentials: vi.fn(), upsertJiraCredentials: vi.fn() }));
vi.mock("../../api/vault", () => vault);
// The particle field and trophy stand in: a blow-away the test resolves, and a count of plays.
const pieces = vi.hoisted(() => ({ blowAway: vi.fn(), plays: [] as string[] }));
vi.mock("./wizard-pieces", () => ({
  ParticleField: forwardRef(function Stub(_p: { palette: string }, ref) {
    useImperativeHandle(ref, () => ({ blowAway: pieces.blowAway }));
    return <div data-testid="particles" />;
  }),
  TrophyBadge: ({ palette }: { palette: string }) => {
    useEffect(() => void pieces.plays.push(palette), [palette]);
    return null;
  },
}));

const USER = { id: "u-1", email: "dana@acme.test" } as AuthValue["user"];
const SIGNED_IN: Partial<AuthValue> = {
  user: USER,
  isInitialized: true,
  needsProfileConfirmation: false,
  needsPasswordReset: false,
};
const STORED = { atlassian_url: "https://acme.atlassian.net", email: "dana@acme.test", token: "t0k3n" };

let core: FakeCore;
let heartbeat = 0;
const onComplete = vi.fn();
let rerender: () => void;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  core = new FakeCore().install();
  heartbeat = 0;
  core.handle("get_extension_last_heartbeat", () => heartbeat);
  core.handle("test_connection", (a) => {
    if (a.apiToken !== "good") throw "API error (401): Unauthorized";
    return null;
  });
  core.handle("save_config", () => null);
  core.handle("get_current_user", () => ({ accountId: "acc", displayName: "dana", avatarDataUrl: null }));
  vault.getJiraCredentials.mockReset().mockResolvedValue(null);
  vault.upsertJiraCredentials.mockReset().mockResolvedValue(undefined);
  pieces.blowAway.mockReset().mockResolvedValue(undefined);
  pieces.plays.length = 0;
  onComplete.mockReset();
  auth.current = SIGNED_IN;
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

function mount() {
  const { wrapper } = queryWrapper();
  const ui = () => (
    <ThemeRoot page="main">
      <SetupWizard onComplete={onComplete} />
    </ThemeRoot>
  );
  const view = render(ui(), { wrapper });
  rerender = () => view.rerender(ui());
}
const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const step = () => document.querySelector("[data-wizard-step]")?.getAttribute("data-wizard-step");
const click = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const status = () => screen.getByRole("status").textContent;

/** From the sign-in step through the provider chooser to the connection form. */
async function toCredentials() {
  mount();
  await tick(250);
  expect(step()).toBe("credentials-type");
  click("Atlassian");
  await tick(250);
  expect(step()).toBe("credentials");
}
async function connect(token = "good") {
  type("Jira Base URL", "https://acme.atlassian.net");
  type("API Token", token);
  click("Connect");
  await tick(250);
}
/** Lets the indexing step run to its end. */
const runIndexing = () => tick(500 + 300 + 900 + 300 + 500 + 300 + 50);

describe("the setup wizard", () => {
  it("takes a stored connection and a fresh extension straight to indexing, then completes", async () => {
    vault.getJiraCredentials.mockResolvedValue(STORED);
    heartbeat = Date.now() - 5000;
    mount();
    await tick(250);
    expect(step()).toBe("indexing");
    expect(core.callsOf("save_config")[0].args).toEqual({
      baseUrl: STORED.atlassian_url,
      email: STORED.email,
      apiToken: STORED.token,
      hourlyRate: null,
      currency: null,
    });
    expect(core.callsOf("set_tray_available")[0].args).toEqual({ available: true });
    await runIndexing();
    expect(status()).toBe("Done, 142 issues indexed");
    expect(pieces.blowAway).toHaveBeenCalledTimes(1);
    expect(onComplete).toHaveBeenCalledTimes(1);
    expect(core.callsOf("refresh_cache")).toHaveLength(1);
  });

  it("with a stale extension report shows the extension step and moves on when the poll hears it", async () => {
    vault.getJiraCredentials.mockResolvedValue(STORED);
    heartbeat = Date.now() - 40_000;
    mount();
    await tick(250);
    expect(step()).toBe("extension");
    await tick(3000);
    expect(step()).toBe("extension");
    heartbeat = Date.now();
    await tick(3000 + 250);
    expect(step()).toBe("indexing");
  });

  it("a stored connection the core cannot save leads to the connection steps with the core's text", async () => {
    vault.getJiraCredentials.mockResolvedValue(STORED);
    heartbeat = Date.now() - 5000;
    core.handle("save_config", () => {
      throw "Config error: the configuration file cannot be written";
    });
    mount();
    await tick(250);
    expect(step()).toBe("credentials-type");
    expect(screen.getByText("Config error: the configuration file cannot be written")).toBeTruthy();
    expect(core.callsOf("refresh_cache")).toEqual([]);
    click("Atlassian");
    await tick(250);
    expect(step()).toBe("credentials");
  });

  it("runs the post-sign-in sequence once per sign-in", async () => {
    auth.current = { ...SIGNED_IN, user: null };
    mount();
    await tick(50);
    auth.current = SIGNED_IN;
    act(() => rerender());
    act(() => rerender());
    await tick(250);
    expect(vault.getJiraCredentials).toHaveBeenCalledTimes(1);
    expect(vault.getJiraCredentials).toHaveBeenCalledWith("u-1");
  });

  it("asks a provider user without a profile to confirm it first", async () => {
    auth.current = { ...SIGNED_IN, needsProfileConfirmation: true };
    mount();
    await tick(250);
    expect(step()).toBe("profile-confirmation");
    expect(vault.getJiraCredentials).not.toHaveBeenCalled();
  });

  it("connects: a wrong token shows the core's text and saves nothing; the right one shows the user", async () => {
    await toCredentials();
    expect(screen.queryByText(/Signed in as/)).toBeNull();
    expect(screen.getByLabelText("Jira login email")).toHaveProperty("value", "dana@acme.test");
    // The e-mail is filled in already: the keys typed next go to the site.
    expect(document.activeElement).toBe(screen.getByLabelText("Jira Base URL"));
    await connect("bad");
    expect(screen.getByRole("alert").textContent).toContain("API error (401): Unauthorized");
    expect(core.callsOf("save_config")).toEqual([]);
    expect(step()).toBe("credentials");
    type("API Token", "good");
    fireEvent.keyDown(window, { key: "Enter" });
    await tick(250);
    expect(step()).toBe("confirm");
    expect(screen.getByText("dana", { selector: "h4, p, span, div" })).toBeTruthy();
    expect(vault.upsertJiraCredentials).toHaveBeenCalledWith(
      "u-1",
      "https://acme.atlassian.net",
      "dana@acme.test",
      "good",
    );
  });

  it("guesses the site from the e-mail only while the site is empty", async () => {
    await toCredentials();
    type("Jira login email", "x@acme.example.com");
    fireEvent.blur(screen.getByLabelText("Jira login email"));
    expect(screen.getByLabelText("Jira Base URL")).toHaveProperty("value", "https://acme.atlassian.net");
    type("Jira Base URL", "https://typed.atlassian.net");
    type("Jira login email", "x@other.com");
    fireEvent.blur(screen.getByLabelText("Jira login email"));
    expect(screen.getByLabelText("Jira Base URL")).toHaveProperty("value", "https://typed.atlassian.net");
  });

  it("asks for the heartbeat once on a double Proceed and plays the trophy on each entry", async () => {
    await toCredentials();
    await connect();
    expect(pieces.plays).toHaveLength(1);
    click("Back to connection setup");
    await tick(250);
    await connect();
    expect(step()).toBe("confirm");
    expect(pieces.plays).toHaveLength(2);
    // A palette changed elsewhere in the window reaches the trophy at once.
    act(() => void window.dispatchEvent(new CustomEvent("palette-change", { detail: "love" })));
    expect(pieces.plays.at(-1)).toBe("love");
    const before = core.callsOf("get_extension_last_heartbeat").length;
    click("Proceed");
    click("Proceed");
    await tick(250);
    expect(core.callsOf("get_extension_last_heartbeat").length - before).toBe(1);
    expect(step()).toBe("extension");
  });

  it("Skip for now without a connection still completes with the count reported", async () => {
    core.refreshPages = [0];
    core.refreshError = "Config error: no configuration";
    await toCredentials();
    click("Skip for now");
    await tick(250);
    expect(step()).toBe("extension");
    click("Skip");
    await tick(250);
    await runIndexing();
    expect(status()).toBe("Done, 0 issues indexed");
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("shows the first count at once, ends with 'Done, 1 issue indexed' and waits for the particles", async () => {
    let channel: unknown;
    core.handle("refresh_cache", (a) => {
      channel = a.onEvent;
      return new Promise(() => undefined);
    });
    let blown!: () => void;
    pieces.blowAway.mockReturnValue(new Promise<void>((r) => (blown = r)));
    vault.getJiraCredentials.mockResolvedValue(STORED);
    heartbeat = Date.now();
    mount();
    await tick(250);
    await tick(500 + 300 + 900 + 300 + 50);
    expect(status()).toBe("Fetching…");
    act(() => core.send(channel, { synced: 1, done: false, error: null }));
    expect(status()).toBe("Indexed 1 issues");
    expect(document.querySelector("[data-index-phase]")?.getAttribute("data-index-phase")).toBe("counting");
    act(() => core.send(channel, { synced: 1, done: true, error: null }));
    await tick(500 + 300 + 50);
    expect(status()).toBe("Done, 1 issue indexed");
    expect(onComplete).not.toHaveBeenCalled();
    await act(async () => blown());
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("an error run finishes with the last count", async () => {
    core.refreshPages = [100, 42];
    core.refreshError = "HTTP error: timed out";
    vault.getJiraCredentials.mockResolvedValue(STORED);
    heartbeat = Date.now();
    mount();
    await tick(250);
    await runIndexing();
    expect(status()).toBe("Done, 100 issues indexed");
    expect(onComplete).toHaveBeenCalledTimes(1);
  });

  it("detects the extension on request, and says so when it is missing", async () => {
    vault.getJiraCredentials.mockResolvedValue(STORED);
    mount();
    await tick(250);
    expect(step()).toBe("extension");
    click("Next slide");
    await tick(200);
    expect(screen.getByText("Image 2 / 5")).toBeTruthy();
    click("Previous slide");
    await tick(200);
    click("Previous slide");
    await tick(200);
    expect(screen.getByText("Image 5 / 5")).toBeTruthy();
    click("Chrome");
    // The same place as the Settings' Chrome card opens.
    expect(core.callsOf("open_url").map((c) => c.args)).toEqual([{ url: EXTENSION_URLS.chrome }]);
    click("Detect plugin");
    await tick(10);
    expect(screen.getByRole("alert").textContent).toContain("No extension detected");
    heartbeat = Date.now();
    click("Detect plugin");
    await tick(10);
    expect(screen.getByText("Plugin detected")).toBeTruthy();
    click("Continue");
    await tick(250);
    expect(step()).toBe("indexing");
  });
});

describe("the keyboard's place on each step", () => {
  const focused = () => document.activeElement;
  const field = (label: string) => () => screen.getByLabelText(label);
  const button = (name: string) => () => screen.getByRole("button", { name });
  /** Through the confirm step, with every connection field filled in. */
  async function toConfirm() {
    await toCredentials();
    await connect();
    expect(step()).toBe("confirm");
  }
  async function toExtension() {
    await toConfirm();
    click("Proceed");
    await tick(250);
    expect(step()).toBe("extension");
  }

  it.each<[string, () => Promise<void>, () => Element]>([
    [
      "sign-in: the e-mail",
      async () => {
        auth.current = { ...SIGNED_IN, user: null, setNeedsPasswordReset: vi.fn() };
        mount();
        await tick(250);
        expect(step()).toBe("login");
      },
      field("Email"),
    ],
    [
      "profile with the name from the provider: the phone",
      async () => {
        const user = { ...USER, user_metadata: { full_name: "Dana Acme" } } as AuthValue["user"];
        auth.current = { ...SIGNED_IN, user, needsProfileConfirmation: true };
        mount();
        await tick(250);
        expect(step()).toBe("profile-confirmation");
      },
      field("Phone number"),
    ],
    [
      "provider: the available tile",
      async () => {
        mount();
        await tick(250);
        expect(step()).toBe("credentials-type");
      },
      button("Atlassian"),
    ],
    ["connection with the e-mail known: the site", toCredentials, field("Jira Base URL")],
    ["confirm: Proceed", toConfirm, button("Proceed")],
    [
      "back to a connection filled in: Connect",
      async () => {
        await toConfirm();
        click("Back to connection setup");
        await tick(250);
        expect(step()).toBe("credentials");
      },
      button("Connect"),
    ],
    ["extension: the first store", toExtension, button("Chrome")],
    [
      "extension after a store was opened: Detect plugin, which replaces it",
      async () => {
        await toExtension();
        click("Chrome");
        await tick(0);
      },
      button("Detect plugin"),
    ],
    [
      "extension after a failed detection: Detect plugin again",
      async () => {
        await toExtension();
        click("Chrome");
        click("Detect plugin");
        await tick(0);
        expect(screen.getByText("No extension detected")).toBeTruthy();
      },
      button("Detect plugin"),
    ],
    [
      "extension after a detection: Continue, which replaces Detect plugin",
      async () => {
        await toExtension();
        click("Chrome");
        heartbeat = Date.now();
        click("Detect plugin");
        await tick(0);
      },
      button("Continue"),
    ],
  ])("%s", async (_name, reach, expected) => {
    await reach();
    expect(focused()).toBe(expected());
  });
});
