import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeCore } from "../../test/fake-core";
import { queryWrapper } from "../../test/query-wrapper";
import { ThemeRoot } from "../../theme/theme-root";
import { AppShell } from "./app-shell";

// The first render of a file loads the component library; a loaded machine takes seconds for it.

vi.mock("../../auth/auth-provider", () => ({ useAuth: () => ({ user: null, session: null, isInitialized: true }) }));

let core: FakeCore;
beforeEach(() => {
  core = new FakeCore().install();
  core.configured = true;
});

const current = () => document.querySelector("[data-phase][aria-hidden=false]")?.getAttribute("data-view");

function mount(jiraConnected: boolean) {
  const { wrapper: Data } = queryWrapper();
  return render(
    <ThemeRoot page="main">
      <Data>
        <AppShell jiraConnected={jiraConnected} onForgotConfig={() => undefined} />
      </Data>
    </ThemeRoot>,
  );
}

describe("the application shell", () => {
  it.each([
    ["opens the Time Log with a connection", true, "timelog"],
    ["opens the connection form without one", false, "connection"],
  ])("%s", (_name, connected, view) => {
    mount(connected);
    expect(current()).toBe(view);
  });

  it("follows the menu's navigation to its four views only", async () => {
    mount(true);
    await waitFor(() => expect(core.listenerCount("main-window:navigate")).toBe(1));
    for (const [payload, expected] of [
      ["reports", "reports"],
      ["calendar", "reports"],
      ["connection", "reports"],
      ["settings", "settings"],
    ]) {
      act(() => core.emit("main-window:navigate", payload));
      expect(current()).toBe(expected);
    }
  });

  it("hides the timer header in the settings and keeps it mounted", async () => {
    mount(true);
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(screen.getByTestId("timer-header").getAttribute("aria-hidden")).toBe("true");
    expect(screen.getByTestId("timer-bar")).toBeTruthy();
  });

  it("tells the core the tray's time format at start", async () => {
    localStorage.setItem("widget-time-format", "hh:mm");
    mount(true);
    await waitFor(() => expect(core.callsOf("set_widget_format").map((c) => c.args)).toEqual([{ format: "hh:mm" }]));
  });

  it("offers only the connection button in the navigation without a connection", () => {
    mount(false);
    expect(screen.getByRole("button", { name: "Connection Setup" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Reports" })).toBeNull();
  });
});
