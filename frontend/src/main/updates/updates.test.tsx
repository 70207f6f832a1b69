import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateOffer } from "../../api/updater";
import { FakeCore } from "../../test/fake-core";
import { renderInTheme } from "../../test/render";
import { ToastProvider } from "../../shared/components/toast";
import { setAutoUpdateCheck } from "./auto-check";
import { installUpdateOnce } from "./installing";
import { UpdateSnackbar } from "./update-snackbar";
import { useUpdateChecker } from "./use-update-checker";

// Times as the users know them, not as the code under test names them.
const SECOND = 1000;
const MINUTE = 60 * SECOND;

const CHECK = "plugin:updater|check";
const INSTALL = "plugin:updater|download_and_install";
const RESTART = "plugin:process|restart";

const offerOf = (version: string, body = ""): Omit<UpdateOffer, "rid"> => ({
  currentVersion: "1.0.9",
  version,
  date: "2026-12-01T00:00:00Z",
  body,
  rawJson: { version, notes: body },
});

let core: FakeCore;
beforeEach(() => {
  vi.useFakeTimers();
  core = new FakeCore().install();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function Shell() {
  return <UpdateSnackbar {...useUpdateChecker()} />;
}

async function mount() {
  const view = renderInTheme(
    <ToastProvider>
      <Shell />
    </ToastProvider>,
    "main",
  );
  await flush();
  return view;
}

/** Runs the clock forward and lets the answers it caused arrive. */
async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const flush = () => advance(0);
const checks = () => core.callsOf(CHECK).length;
const notice = () => screen.queryByTestId("update-snackbar");
const title = () => screen.queryByText(/^Update available — v/)?.textContent ?? null;

async function menuCheck() {
  await act(async () => {
    core.emit("check-for-updates");
    await vi.advanceTimersByTimeAsync(0);
  });
}

describe("automatic update checks", () => {
  it("checks first 5 s after mounting, then every 300 minutes", async () => {
    await mount();
    await advance(5 * SECOND - 1);
    expect(checks()).toBe(0);
    await advance(1);
    expect(checks()).toBe(1);
    await advance(300 * MINUTE - 5 * SECOND - 1);
    expect(checks()).toBe(1);
    await advance(1);
    expect(checks()).toBe(2);
    await advance(300 * MINUTE);
    expect(checks()).toBe(3);
  });

  it("checks nothing while switched off, and follows the switch without a reload", async () => {
    localStorage.setItem("auto-check-updates", "false");
    await mount();
    await advance(5 * SECOND);
    expect(checks()).toBe(0);
    act(() => setAutoUpdateCheck(true));
    expect(localStorage.getItem("auto-check-updates")).toBe("true");
    await advance(300 * MINUTE - 5 * SECOND);
    expect(checks()).toBe(1);
    act(() => setAutoUpdateCheck(false));
    await advance(300 * MINUTE);
    expect(checks()).toBe(1);
  });

  it.each<[string, number, number, number]>([
    // name, menu check at, automatic tick that skips, the tick after it that checks
    ["before the first tick", 4 * SECOND, 5 * SECOND, 300 * MINUTE],
    ["two minutes before an interval tick", 298 * MINUTE, 300 * MINUTE, 600 * MINUTE],
  ])("a menu check %s holds the next automatic check off for 5 minutes", async (_name, menuAt, skipped, next) => {
    await mount();
    await advance(menuAt);
    const before = checks();
    await menuCheck();
    expect(checks()).toBe(before + 1);
    await advance(skipped - menuAt);
    expect(checks()).toBe(before + 1);
    await advance(next - skipped);
    expect(checks()).toBe(before + 2);
  });

  it("shows an offer, keeps it when a later check finds none, and logs a failure without a notice", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    core.updateOffer = offerOf("1.2.0");
    await mount();
    await advance(5 * SECOND);
    expect(title()).toBe("Update available — v1.2.0");
    core.updateOffer = null;
    await advance(300 * MINUTE);
    expect(title()).toBe("Update available — v1.2.0");
    core.updateCheckError = "update server unreachable: Couldn't connect to server";
    await advance(300 * MINUTE);
    expect(error).toHaveBeenCalledWith(
      "[updater] check failed:",
      "update server unreachable: Couldn't connect to server",
    );
    expect(screen.queryByText("Update check failed")).toBeNull();
  });

  it("stops checking and listening once the shell unmounts", async () => {
    const view = await mount();
    expect(core.listenerCount("check-for-updates")).toBe(1);
    view.unmount();
    await advance(600 * MINUTE);
    expect(checks()).toBe(0);
    expect(core.listenerCount("check-for-updates")).toBe(0);
  });
});

describe("dismissed versions", () => {
  it("keeps a version put off with Later away from automatic checks, but not from a newer one or the menu", async () => {
    core.updateOffer = offerOf("1.2.0");
    await mount();
    await advance(5 * SECOND);
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(title()).toBe("Update available — v1.2.0");
    await advance(SECOND);
    expect(notice()).toBeNull();

    await advance(300 * MINUTE);
    expect(checks()).toBe(2);
    expect(notice()).toBeNull();

    await menuCheck();
    expect(title()).toBe("Update available — v1.2.0");
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    await advance(SECOND);

    core.updateOffer = offerOf("1.2.1");
    await advance(300 * MINUTE);
    expect(title()).toBe("Update available — v1.2.1");
  });
});

describe("the menu's check", () => {
  it.each<[string, (c: FakeCore) => void, string | null, string | null, string | null]>([
    // name, what the updater finds, notice title, toast, console line
    ["finds an offer", (c) => (c.updateOffer = offerOf("1.3.0")), "Update available — v1.3.0", null, null],
    ["finds none", () => undefined, null, "You're on the latest version", null],
    [
      "fails",
      (c) => (c.updateCheckError = "invalid update manifest: missing `version`"),
      null,
      "Update check failed",
      "[updater] menu check failed:",
    ],
  ])("%s, with automatic checks off", async (_name, arrange, shown, toast, logged) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    localStorage.setItem("auto-check-updates", "false");
    arrange(core);
    await mount();
    await menuCheck();
    expect(checks()).toBe(1);
    expect(title()).toBe(shown);
    if (toast) expect(screen.getByText(toast)).toBeTruthy();
    if (logged) expect(error).toHaveBeenCalledWith(logged, expect.any(String));
    else expect(error).not.toHaveBeenCalled();
  });
});

describe("the offer notice", () => {
  it.each<[string, string, string | null]>([
    ["empty notes show only the title", "", null],
    ["notes keep their line breaks", "Faster sync\nFewer clicks", "Faster sync\nFewer clicks"],
    [
      "markup in the notes is shown as text, never run",
      '<img src=x onerror="window.hacked=1"><b>bold</b>',
      '<img src=x onerror="window.hacked=1"><b>bold</b>',
    ],
  ])("%s", async (_name, body, shownNotes) => {
    core.updateOffer = offerOf("1.2.0", body);
    await mount();
    await advance(5 * SECOND);
    const box = screen.getByTestId("update-snackbar");
    expect(within(box).getByText("Update available — v1.2.0")).toBeTruthy();
    expect(screen.queryByTestId("update-notes")?.textContent ?? null).toBe(shownNotes);
    expect(box.querySelector("img, b")).toBeNull();
  });
});

describe("installing from the notice", () => {
  async function offered() {
    core.updateOffer = offerOf("1.2.0");
    await mount();
    await advance(5 * SECOND);
  }
  /** An offer on screen whose installation runs until `finish` is called. */
  async function offeredWithSlowInstall() {
    let release: () => void = () => undefined;
    core.handle(INSTALL, () => new Promise((resolve) => (release = () => resolve(null))));
    await offered();
    const offer = (await core.invoke(CHECK)) as UpdateOffer;
    core.calls.length = 0;
    return { offer, finish: () => release() };
  }
  const installButton = () => screen.getByRole("button", { name: /Install & restart/ });

  it("downloads and installs the offered package, then restarts", async () => {
    await offered();
    fireEvent.click(installButton());
    expect(screen.getByText("Downloading update…")).toBeTruthy();
    await flush();
    const [install] = core.callsOf(INSTALL);
    expect(install.args?.rid).toBe(1000);
    expect(core.calls.map((c) => c.cmd).filter((c) => c === INSTALL || c === RESTART)).toEqual([INSTALL, RESTART]);
    expect(core.restarts).toBe(1);
  });

  it("keeps the offer when the installation fails, so it can be retried", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    core.installError = "update signature check failed: the package does not match its signature";
    await offered();
    fireEvent.click(installButton());
    await flush();
    expect(error).toHaveBeenCalledWith(
      "[updater] install failed:",
      "update signature check failed: the package does not match its signature",
    );
    expect(screen.getByText("Update failed — please retry from Settings")).toBeTruthy();
    expect(core.restarts).toBe(0);
    expect(title()).toBe("Update available — v1.2.0");
    expect(screen.getByRole("button", { name: "Later" }).hasAttribute("disabled")).toBe(false);

    core.installError = null;
    fireEvent.click(installButton());
    await flush();
    expect(core.callsOf(INSTALL)).toHaveLength(2);
    expect(core.restarts).toBe(1);
  });

  it("refuses a second installation while one runs, from the notice or from elsewhere", async () => {
    const { offer, finish } = await offeredWithSlowInstall();

    fireEvent.click(installButton());
    fireEvent.click(installButton());
    await flush();
    await expect(installUpdateOnce(offer)).resolves.toBe(false);
    expect(core.callsOf(INSTALL)).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Later" }).hasAttribute("disabled")).toBe(true);

    await act(async () => finish());
    await flush();
    expect(core.restarts).toBe(1);
  });

  it("an installation started elsewhere makes the notice wait for it", async () => {
    const { offer, finish } = await offeredWithSlowInstall();
    let elsewhere: Promise<boolean> = Promise.resolve(false);
    act(() => {
      elsewhere = installUpdateOnce(offer);
    });
    expect(screen.getByRole("button", { name: "Later" }).hasAttribute("disabled")).toBe(true);
    fireEvent.click(installButton());
    await flush();
    expect(core.callsOf(INSTALL)).toHaveLength(1);
    expect(screen.queryByText("Downloading update…")).toBeNull();
    await act(async () => finish());
    await expect(elsewhere).resolves.toBe(true);
  });
});
