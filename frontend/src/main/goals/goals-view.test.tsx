import { act, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { jiraStarted, type FakeCore } from "../../test/fake-core";
import { startViewWorld, type ViewWorld } from "../../test/view-world";
import { paceDayLabel } from "./goal-data";
import { GoalProgressCard } from "./goal-progress-card";
import GoalsView from "./goals-view";

let world: ViewWorld;
let core: FakeCore;
beforeAll(async () => {
  world = await startViewWorld();
});
afterAll(() => world.stop());
afterEach(() => vi.useRealTimers());

const at = (text: string) => new Date(text).getTime();

function seed(now: string) {
  vi.useFakeTimers({ now: new Date(now), toFake: ["Date"] });
  core = world.freshCore();
  core.issues = [{ issueKey: "QU-1", issueId: "10001", summary: "Build the thing" }];
  const log = (started: string, seconds: number, id: string) =>
    core.worklogs.push({
      issueKey: "QU-1",
      id,
      issueId: "10001",
      authorAccountId: core.accountId,
      started: jiraStarted(at(started)),
      timeSpentSeconds: seconds,
      comment: null,
    });
  log("2025-09-01T09:00:00Z", 8 * 3600, "1");
  log("2025-09-10T08:00:00Z", 3600, "2");
}

describe("GoalsView", () => {
  it("shows today with the running timer, the month and the pace figures", async () => {
    seed("2025-09-10T12:15:00Z");
    core.handle("get_daily_goal", () => 8);
    core.timer = { issueKey: "QU-1", issueId: "10001", startedAt: at("2025-09-10T10:00:00Z"), comment: null };
    world.mount(<GoalsView />);
    expect(screen.getByRole("heading", { name: "Goals" })).toBeTruthy();
    expect(screen.getByText("September 2025 · 8h daily goal")).toBeTruthy();
    const today = screen.getByLabelText("Today");
    await waitFor(() => expect(within(today).getByRole("heading", { name: "3h 15m" })).toBeTruthy());
    expect(within(today).getByText("Wednesday, 10 September")).toBeTruthy();
    expect(screen.getByText("8 / 22 work days elapsed")).toBeTruthy();
    const month = screen.getByLabelText("This month");
    expect(within(month).getByText("22 working days · 8h each = 176h total")).toBeTruthy();
    expect(within(month).getByRole("heading", { name: "11h 15m" })).toBeTruthy();
    // The figures leave the running timer out.
    expect(screen.getByText("Expected by today").nextSibling?.textContent).toBe("64h 0m");
    expect(screen.getByText("Actual logged").nextSibling?.textContent).toBe("9h 0m");
    expect(screen.getByText("Pace difference").nextSibling?.textContent).toBe("−55h 0m");
    expect(screen.getByText("Remaining days").nextSibling?.textContent).toBe("14");
  });

  it("follows the core's goal and its changes, and keeps 8 h when the core fails", async () => {
    seed("2025-09-10T12:15:00Z");
    core.handle("get_daily_goal", () => {
      throw "no goal";
    });
    world.mount(<GoalsView />);
    await waitFor(() => expect(core.listenerCount("daily-goal-changed")).toBe(1));
    expect(screen.getByText("September 2025 · 8h daily goal")).toBeTruthy();
    act(() => core.emit("daily-goal-changed", 6));
    expect(await screen.findByText("September 2025 · 6h daily goal")).toBeTruthy();
    act(() => core.emit("daily-goal-changed", 0));
    expect(screen.getByText("September 2025 · 6h daily goal")).toBeTruthy();
  });

  it("a weekend day shows the day-off note instead of today's progress", async () => {
    seed("2025-09-14T12:00:00Z");
    world.mount(<GoalsView />);
    const today = screen.getByLabelText("Today");
    expect(within(today).getByText("Sunday, 14 September — it's the weekend, enjoy your rest!")).toBeTruthy();
    expect(within(today).queryByRole("progressbar")).toBeNull();
  });

  it("heads the pace tooltip with English short month names", () => {
    expect(paceDayLabel(new Date(2026, 0, 1), 1)).toBe("1 Jan");
    expect(paceDayLabel(new Date(2026, 4, 1), 31)).toBe("31 May");
  });
});

describe("GoalProgressCard", () => {
  // A style class and its rule are made for each new value of a styled property and kept for
  // the page's life: a bar that moves with every logged second must not make one a second.
  it("moves its bar without a new style class or rule for each value", () => {
    const card = (logged: number) => (
      <GoalProgressCard label="Today" subtitle="Wednesday" loggedSeconds={logged} goalSeconds={8 * 3600} />
    );
    const rules = () =>
      [...document.querySelectorAll("style")].reduce((n, s) => n + (s.sheet?.cssRules.length ?? 0), 0) +
      [...document.querySelectorAll("style")].reduce((n, s) => n + s.childNodes.length, 0);
    const { container, rerender } = render(card(3600));
    const fill = () => container.querySelector<HTMLElement>("[data-progress-fill]")!;
    const before = { className: fill().className, rules: rules() };
    expect(fill().style.width).toBe("12.5%");
    for (const logged of [3605, 3610, 7200]) rerender(card(logged));
    expect(fill().style.width).toBe("25%");
    expect(fill().className).toBe(before.className);
    expect(rules()).toBe(before.rules);
  });
});
