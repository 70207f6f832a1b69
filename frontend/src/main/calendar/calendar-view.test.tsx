import { act, fireEvent, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UDS_KEYS, udsReady, udsSet } from "../../api/uds";
import { UserConfigProvider } from "../../auth/user-config-provider";
import { FREE_DAY_REFUSED_EVENT, readConfigQueue } from "../../config/config-queue";
import { resetDetectedRegion } from "../../config/holidays";
import { ToastProvider } from "../../shared/components/toast";
import { FakeCore, jiraStarted } from "../../test/fake-core";
import { queryWrapper } from "../../test/query-wrapper";
import { ThemeRoot } from "../../theme/theme-root";
import { CalendarView } from "./calendar-view";
import { DayGrid } from "./day-grid";
import { LIST_DELAY_MS } from "./day-details-drawer";
import { useAnimatedNumber } from "./use-animated-number";

// The first render loads the component library and the month grid; a loaded machine takes long.
vi.mock("../../auth/auth-provider", () => ({ useAuth: () => ({ user: null, session: null, isInitialized: true }) }));

let core: FakeCore;
const issue = { issueId: "10001", issueKey: "PROJ-1", summary: "Write the report", statusCategory: "indeterminate" };
const local = (day: string, time: string) => new Date(`${day}T${time}:00`).getTime();
let nextId = 1;
function worklog(day: string, time: string, minutes: number) {
  core.worklogs.push({
    id: String(nextId++),
    issueId: issue.issueId,
    issueKey: issue.issueKey,
    authorAccountId: "acc-1",
    started: jiraStarted(local(day, time)),
    timeSpentSeconds: minutes * 60,
    comment: null,
  });
}

beforeEach(async () => {
  await udsReady;
  for (const key of [UDS_KEYS.CONFIG_QUEUE, UDS_KEYS.FREE_DAYS, UDS_KEYS.GOALS]) udsSet(key, null);
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 11, 16, 15, 0));
  core = new FakeCore().install();
  core.issues = [issue];
  core.handle("get_current_user", () => ({ accountId: "acc-1", displayName: "Dana", avatarDataUrl: null }));
  core.handle("get_daily_goal", () => 8);
  core.handle("get_region_code", () => "CZ");
  core.worklogs = [];
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

function mount() {
  const props = { onDrawerOpenChange: vi.fn(), onNavigateToTimelog: vi.fn(), onFillGapChange: vi.fn() };
  const { wrapper: Data, client } = queryWrapper();
  const view = render(
    <ThemeRoot page="main">
      <Data>
        <ToastProvider>
          <UserConfigProvider>
            <div data-fill-gap-drawer="">
              <button type="button">inside the fill-gap drawer</button>
            </div>
            <button type="button">elsewhere</button>
            <CalendarView {...props} />
          </UserConfigProvider>
        </ToastProvider>
      </Data>
    </ThemeRoot>,
  );
  return { ...view, props, client };
}

const card = (day: string) => document.querySelector(`[data-day-card="${day}"]`) as HTMLElement;
const rangeCalls = () => core.callsOf("get_worklog_range").length;

describe("the calendar", () => {
  it("colours the month's days from one year answer and switches months without asking again", async () => {
    worklog("2026-12-14", "09:00", 240);
    worklog("2026-12-15", "09:00", 480);
    worklog("2026-11-03", "09:00", 60);
    mount();
    await waitFor(() => expect(card("2026-12-14")?.textContent).toContain("4h"));
    expect(card("2026-12-15")?.textContent).toContain("8h");
    expect(card("2026-12-17")?.textContent).toContain("–");
    const calls = rangeCalls();
    expect(core.callsOf("get_worklog_range")[0].args).toMatchObject({ startDate: "2026-01-01", endDate: "2026-12-31" });

    fireEvent.click(screen.getByRole("combobox", { name: "Month" }));
    fireEvent.click(await screen.findByRole("option", { name: "November" }));
    await waitFor(() => expect(card("2026-11-03")?.textContent).toContain("1h"));
    fireEvent.click(screen.getByRole("combobox", { name: "Month" }));
    fireEvent.click(await screen.findByRole("option", { name: "March" }));
    await waitFor(() => expect(card("2026-03-02")).toBeTruthy());
    expect(rangeCalls()).toBe(calls);
  });

  it("follows a new daily goal and ignores a goal of 0", async () => {
    worklog("2026-12-14", "09:00", 240);
    mount();
    await waitFor(() => expect(card("2026-12-14")?.textContent).toContain("4h"));
    const colourOf = () => card("2026-12-14").style.getPropertyValue("--card-bg");
    const atEight = colourOf();
    act(() => core.emit("daily-goal-changed", 0));
    expect(colourOf()).toBe(atEight);
    act(() => core.emit("daily-goal-changed", 4));
    await waitFor(() => expect(colourOf()).not.toBe(atEight));
  });

  it("opens a day's drawer with its gaps, fills one, and closes by the rules", async () => {
    worklog("2026-12-14", "09:00", 60);
    worklog("2026-12-14", "10:20", 40);
    const { props } = mount();
    await waitFor(() => expect(card("2026-12-14")?.textContent).toContain("1.7h"));
    fireEvent.click(card("2026-12-14"));
    expect(props.onDrawerOpenChange).toHaveBeenLastCalledWith(true);
    const drawer = await screen.findByRole("dialog", { name: "Entries of 14 December" });
    await waitFor(() => expect(within(drawer).getAllByText("PROJ-1")).toHaveLength(2), {
      timeout: LIST_DELAY_MS + 2000,
    });
    expect(within(drawer).getByText("10:00 → 10:20")).toBeTruthy();
    fireEvent.click(within(drawer).getByRole("button", { name: "Fill gap" }));
    expect(props.onFillGapChange).toHaveBeenLastCalledWith({
      dateStr: "2026-12-14",
      gapStartTime: "10:00",
      gapEndTime: "10:20",
      gapMinutes: 20,
      durationMinutes: 20,
    });

    // A press in the fill-gap drawer or on another day keeps it open; elsewhere closes it alone.
    fireEvent.pointerDown(screen.getByText("inside the fill-gap drawer"));
    fireEvent.pointerDown(card("2026-12-15"));
    expect(props.onDrawerOpenChange).toHaveBeenLastCalledWith(true);
    props.onFillGapChange.mockClear();
    fireEvent.pointerDown(screen.getByText("elsewhere"));
    await waitFor(() => expect(props.onDrawerOpenChange).toHaveBeenLastCalledWith(false));
    expect(props.onFillGapChange).not.toHaveBeenCalled();

    // The close button ends the fill-gap request too.
    fireEvent.click(card("2026-12-14"));
    fireEvent.click(within(drawer).getByRole("button", { name: "Close" }));
    expect(props.onFillGapChange).toHaveBeenLastCalledWith(null);
  });

  it("opens a day in the Time Log through the window event", async () => {
    worklog("2026-12-14", "09:00", 60);
    const { props } = mount();
    await waitFor(() => expect(card("2026-12-14")?.textContent).toContain("1h"));
    const opened: string[] = [];
    const listener = (e: Event) => opened.push((e as CustomEvent<string>).detail);
    window.addEventListener("timelog:open-day", listener);
    fireEvent.click(card("2026-12-14"));
    fireEvent.click(await screen.findByRole("button", { name: "Open in Time Log" }));
    await waitFor(() => expect(props.onNavigateToTimelog).toHaveBeenCalledTimes(1));
    window.removeEventListener("timelog:open-day", listener);
    expect(opened).toEqual(["2026-12-14"]);
    expect(props.onFillGapChange).toHaveBeenLastCalledWith(null);
  });

  it("marks the first day of a month free from a month card, and keeps it queued offline", async () => {
    mount();
    fireEvent.click(screen.getByRole("button", { name: "Yearly" }));
    const march = await waitFor(() => {
      const found = document.querySelector('[data-month-card="2026-03"]');
      expect(found).toBeTruthy();
      return found as HTMLElement;
    });
    expect(document.querySelector('[data-month-card="2027-01"]')).toBeNull();
    fireEvent.contextMenu(march, { clientX: 40, clientY: 40 });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Mark as free day" }));
    // No session here: the change waits in the queue, and the calendar shows it at once.
    expect(readConfigQueue().freeDays).toEqual({ "2026-03-01": "add" });
    fireEvent.click(screen.getByRole("button", { name: "Monthly" }));
    fireEvent.click(screen.getByRole("combobox", { name: "Month" }));
    fireEvent.click(await screen.findByRole("option", { name: "March" }));
    await waitFor(() => expect(card("2026-03-01")?.textContent).toContain("Free"));
  });

  it("takes back a free day the backend refused, with a warning", async () => {
    mount();
    await waitFor(() => expect(card("2026-12-10")).toBeTruthy());
    fireEvent.contextMenu(card("2026-12-10"), { clientX: 40, clientY: 40 });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Mark as free day" }));
    await waitFor(() => expect(card("2026-12-10")?.textContent).toContain("Free"));
    act(() => {
      window.dispatchEvent(
        new CustomEvent(FREE_DAY_REFUSED_EVENT, {
          detail: { day: "2026-12-10", op: "add", message: "permission denied" },
        }),
      );
    });
    await waitFor(() => expect(card("2026-12-10")?.textContent).not.toContain("Free"));
    expect(await screen.findByText(/Couldn't mark 10\/12\/2026 as a free day/)).toBeTruthy();
  });

  it("names both holidays of one day", async () => {
    core.handle("get_region_code", () => "AL");
    resetDetectedRegion();
    vi.setSystemTime(new Date(2025, 3, 22, 12, 0));
    mount();
    await waitFor(() => expect(card("2025-04-20")?.textContent).toContain("Catholic Easter · Orthodox Easter"));
  });
});

describe("the animated total", () => {
  it("counts towards its target on animation frames and shows 0 at once", () => {
    let now = 0;
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
    const tick = (ms: number) => {
      now += ms;
      const due = frames.splice(0);
      act(() => due.forEach((cb) => cb(now)));
    };
    const { result, rerender } = renderHook(({ target }) => useAnimatedNumber(target), {
      initialProps: { target: 100 },
    });
    expect(result.current).toBe(100);
    rerender({ target: 1000 });
    tick(0);
    expect(result.current).toBe(100);
    tick(450);
    expect(result.current).toBe(550);
    tick(10);
    expect(result.current).toBe(550);
    tick(500);
    expect(result.current).toBe(1000);
    expect(frames).toHaveLength(0);
    rerender({ target: 0 });
    expect(result.current).toBe(0);
    vi.unstubAllGlobals();
  });
});

describe("the month grid rendered ahead of a switch", () => {
  it("is out of reach of the pointer, the keyboard and screen readers until it shows, then whole", async () => {
    const grid = (hidden: boolean) => (
      <ThemeRoot page="main">
        <DayGrid
          year={2026}
          month={10}
          entries={[]}
          loading={false}
          phase={hidden ? "idle" : "entering"}
          hidden={hidden}
          dailyGoalSec={8 * 3600}
          today="2026-12-16"
          selectedDay={null}
          isTimerRunning={false}
          timerStartedAt={null}
          freeDays={new Set()}
          holidays={{ dates: new Set(), nameFor: () => undefined }}
          onDayClick={() => {}}
          onCardMenu={() => {}}
        />
      </ThemeRoot>
    );
    const view = render(grid(true));
    await waitFor(() => expect(card("2026-11-30")).toBeTruthy());
    const cards = [...document.querySelectorAll<HTMLElement>("[data-day-card]")];
    expect(cards).toHaveLength(30);
    for (const c of cards) expect(c.closest('[inert][aria-hidden="true"]')).toBeTruthy();
    expect(screen.queryAllByRole("button")).toHaveLength(0);

    view.rerender(grid(false));
    expect(document.querySelector("[inert], [aria-hidden]")).toBeNull();
    expect(screen.getAllByRole("button")).toHaveLength(30);
    expect(screen.getByRole("button", { name: "01 nothing logged, 2026-11-01" })).toBe(card("2026-11-01"));
  });
});
