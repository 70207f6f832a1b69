import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UDS_KEYS, udsReady, udsSet } from "../../api/uds";
import { UserConfigProvider } from "../../auth/user-config-provider";
import { resetDetectedRegion } from "../../config/holidays";
import { ToastProvider } from "../../shared/components/toast";
import { EXTENSION_URLS } from "../../shared/extension-links";
import type { JiraConfig } from "../../shared/types";
import { FakeCore } from "../../test/fake-core";
import { queryWrapper } from "../../test/query-wrapper";
import { ThemeRoot } from "../../theme/theme-root";
import { AppIconFollower } from "../shell/app-icon-follower";
import { AppearanceSection } from "./appearance-section";
import { ConnectionsPanel } from "./connections-panel";
import { ExtensionsSection } from "./extensions-section";
import { GoalsSection } from "./goals-section";
import { ReportingSection } from "./reporting-section";
import { filterRateInput, flipWeekday, isExtensionPresent, parseRate } from "./settings-model";

vi.mock("../../auth/auth-provider", () => ({
  useAuth: () => ({ user: { id: "u1", email: "dana@example.test" }, session: null, isInitialized: false }),
}));

let core: FakeCore;
let stored: JiraConfig;
let saves: JiraConfig[];
beforeEach(async () => {
  await udsReady;
  for (const key of [UDS_KEYS.CONFIG_QUEUE, UDS_KEYS.GOALS, UDS_KEYS.REGION_OVERRIDE]) udsSet(key, null);
  localStorage.clear();
  core = new FakeCore().install();
  stored = { baseUrl: "", email: "", apiToken: "" };
  saves = [];
  core.handle("get_config", () => ({ ...stored }));
  core.handle("save_config", (a) => {
    stored = a as unknown as JiraConfig;
    saves.push(stored);
    core.emit("config-changed", null);
    return null;
  });
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

function mount(ui: React.ReactElement) {
  const { wrapper: Data } = queryWrapper();
  return render(
    <ThemeRoot page="main">
      <AppIconFollower />
      <Data>
        <ToastProvider>
          <UserConfigProvider>{ui}</UserConfigProvider>
        </ToastProvider>
      </Data>
    </ThemeRoot>,
  );
}

const wait = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));

describe("the hourly rate", () => {
  it.each([
    ["12,5.3", "12,53", 12.53],
    ["1.500,7", "1.5007", 1.5007],
    ["-40", "40", 40],
    ["", "", null],
  ])("typing %j keeps %j and stands for %j", (typed, kept, rate) => {
    expect(filterRateInput(typed)).toBe(kept);
    expect(parseRate(kept)).toBe(rate);
  });

  it("saves nothing while no connection is stored, however it is typed", async () => {
    mount(<ReportingSection />);
    const field = screen.getByRole("textbox", { name: "Hourly rate" });
    fireEvent.change(field, { target: { value: "1500" } });
    await wait(700);
    expect(saves).toEqual([]);
    expect((field as HTMLInputElement).value).toBe("1500");
  });

  it("saves 500 ms after the last change, with the connection as stored after an edit", async () => {
    stored = {
      baseUrl: "https://old.atlassian.net",
      email: "a@example.test",
      apiToken: "t1",
      hourlyRate: 100,
      currency: "EUR",
    };
    mount(<ReportingSection />);
    const field = screen.getByRole("textbox", { name: "Hourly rate" });
    await waitFor(() => expect((field as HTMLInputElement).value).toBe("100"));
    await wait(700);
    expect(saves).toEqual([]);
    // The connection is edited elsewhere in the window, then the rate.
    act(() => {
      stored = { ...stored, baseUrl: "https://new.atlassian.net", apiToken: "t2" };
      core.emit("config-changed", null);
    });
    fireEvent.change(field, { target: { value: "12,5.3" } });
    await wait(200);
    fireEvent.change(field, { target: { value: "12,5.3" } });
    await waitFor(() => expect(saves).toHaveLength(1));
    expect(saves[0]).toMatchObject({
      baseUrl: "https://new.atlassian.net",
      apiToken: "t2",
      hourlyRate: 12.53,
      currency: "EUR",
    });
    fireEvent.change(field, { target: { value: "" } });
    await waitFor(() => expect(saves).toHaveLength(2));
    expect(saves[1].hourlyRate).toBeNull();
  });
});

describe("goals", () => {
  it.each([
    ["Sat", 126],
    ["Sun", 63],
  ])("flipping %s of Monday to Friday gives %i", (_day, mask) => {
    expect(flipWeekday(62, _day === "Sat" ? 6 : 0)).toBe(mask);
  });

  it("seeds a missing goal with 8, flips working days and names the detected region", async () => {
    resetDetectedRegion();
    core.handle("get_daily_goal", () => null);
    core.handle("get_region_code", () => "de");
    const goals: unknown[] = [];
    core.handle("set_daily_goal", (a) => {
      goals.push(a.hours);
      return null;
    });
    mount(<GoalsSection />);
    await waitFor(() => expect(goals).toEqual([8]));
    expect(localStorage.getItem("daily-hours-goal")).toBe("8");
    fireEvent.click(screen.getByRole("checkbox", { name: "Sat" }));
    await waitFor(() => expect((screen.getByRole("checkbox", { name: "Sat" }) as HTMLInputElement).checked).toBe(true));
    const region = screen.getByRole("combobox", { name: "Public-holiday region" });
    await waitFor(() => expect(region.textContent).toBe("Auto (from system) — DE"));
    expect(screen.getByText(/Detected from your system: DE\./)).toBeTruthy();
  });
});

describe("appearance", () => {
  it("the group toggle only changes which palettes are listed", async () => {
    mount(<AppearanceSection />);
    const group = screen.getByRole("group", { name: "Palette color mode" });
    expect(screen.getByRole("button", { name: "Quillo" })).toBeTruthy();
    fireEvent.click(within(group).getByRole("button", { name: "Dual" }));
    expect(screen.queryByRole("button", { name: "Quillo" })).toBeNull();
    expect(screen.getByRole("button", { name: "Nordic Fjord" })).toBeTruthy();
    expect(localStorage.getItem("color-palette")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Nordic Fjord" }));
    expect(localStorage.getItem("color-palette")).toBe("nordic");
    expect(core.callsOf("set_app_icon").at(-1)?.args).toMatchObject({ palette: "nordic" });
    // A palette chosen elsewhere moves the toggle to its group.
    act(() => {
      window.dispatchEvent(new CustomEvent("palette-change", { detail: "love" }));
    });
    expect(within(group).getByRole("button", { name: "Mono" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("a tray format choice is stored, announced and sent to the core", async () => {
    mount(<AppearanceSection />);
    const seen: (string | null)[] = [];
    const listener = (e: StorageEvent) => e.key === "widget-time-format" && seen.push(e.newValue);
    window.addEventListener("storage", listener);
    fireEvent.click(screen.getByRole("button", { name: "1h 15m h m" }));
    window.removeEventListener("storage", listener);
    expect(seen).toEqual(["h_long"]);
    expect(core.callsOf("set_widget_format").at(-1)?.args).toEqual({ format: "h_long" });
    // The format is told by where it shows on this system, the tray.
    expect(screen.getByText("Time format shown beside the tray icon.")).toBeTruthy();
    expect(screen.queryByText(/macOS/)).toBeNull();
  });
});

describe("extensions", () => {
  it.each([
    [34_000, true],
    [36_000, false],
    [0, false],
  ])("a heartbeat %i ms old means present: %s", (age, present) => {
    const now = 1_800_000_000_000;
    expect(isExtensionPresent(age === 0 ? 0 : now - age, now)).toBe(present);
  });

  it("both cards show the one heartbeat's presence", async () => {
    core.handle("get_extension_last_heartbeat", () => Date.now() - 1000);
    mount(<ExtensionsSection />);
    await waitFor(() => expect(screen.getAllByText("Installed")).toHaveLength(2));
    expect(screen.queryByText("Download extension →")).toBeNull();
  });

  it("each card opens its browser's listing, the same place the setup wizard opens", async () => {
    core.handle("get_extension_last_heartbeat", () => 0);
    core.handle("open_url", () => null);
    mount(<ExtensionsSection />);
    const links = await screen.findAllByText("Download extension →");
    for (const link of links) fireEvent.click(link);
    expect(core.callsOf("open_url").map((c) => c.args)).toEqual([
      { url: EXTENSION_URLS.chrome },
      { url: EXTENSION_URLS.firefox },
    ]);
  });
});

describe("connection setup", () => {
  beforeEach(() => {
    stored = { baseUrl: "https://acme.atlassian.net", email: "a@example.test", apiToken: "t1" };
    core.handle("get_current_user", () => ({ accountId: "acc-1", displayName: "Dana", avatarDataUrl: null }));
  });

  it("ignores the test button while a test runs, and judges only the connection it tested", async () => {
    let release: (ok: boolean) => void = () => undefined;
    core.handle(
      "test_connection",
      () => new Promise((resolve, reject) => (release = (ok) => (ok ? resolve(null) : reject("401 Unauthorized")))),
    );
    mount(<ConnectionsPanel onForgotten={() => undefined} />);
    const button = await screen.findByRole("button", { name: "Test connection" });
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() => expect(core.callsOf("test_connection")).toHaveLength(1));
    // The connection changes while its test runs: the old answer marks nothing.
    act(() => core.emit("config-changed", null));
    await act(async () => release(false));
    expect(screen.queryByRole("button", { name: "Connection invalid — click to re-test" })).toBeNull();
    fireEvent.click(button);
    await waitFor(() => expect(core.callsOf("test_connection")).toHaveLength(2));
    await act(async () => release(false));
    expect(await screen.findByRole("button", { name: "Connection invalid — click to re-test" })).toBeTruthy();
  });

  it("names the writes still waiting before it forgets, and discards them only on consent", async () => {
    core.worklogs = [
      {
        id: "tmp_1",
        issueId: "1",
        issueKey: "A-1",
        authorAccountId: "acc-1",
        started: "2026-12-14T09:00:00.000+0000",
        timeSpentSeconds: 600,
        comment: null,
        syncState: "pending_create",
      },
      {
        id: "tmp_2",
        issueId: "1",
        issueKey: "A-1",
        authorAccountId: "acc-1",
        started: "2026-12-14T10:00:00.000+0000",
        timeSpentSeconds: 600,
        comment: null,
        syncState: "pending_create",
      },
    ];
    core.configured = true;
    const forgotten = vi.fn();
    mount(<ConnectionsPanel onForgotten={forgotten} />);
    fireEvent.click(await screen.findByRole("button", { name: "Edit connection" }));
    fireEvent.click(await screen.findByRole("button", { name: "Forget this connection" }));
    expect(await screen.findByText("2 changes are not in Jira yet and will be discarded.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Discard and forget" }));
    await waitFor(() => expect(forgotten).toHaveBeenCalledTimes(1));
    expect(core.callsOf("forget_config").at(-1)?.args).toEqual({ discardUnsynced: true });
  });
});
