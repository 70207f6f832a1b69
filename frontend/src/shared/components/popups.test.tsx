import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import dayjs from "dayjs";
import { useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeCore } from "../../test/fake-core";
import { renderInTheme } from "../../test/render";
import { ContextMenu, placeMenu, type ContextMenuItem } from "./context-menu";
import { DatePopover } from "./date-popover";
import { placeAgainst } from "./anchored-popup";
import { triggerHaptic } from "../../api/haptics";
import { monthGridDays, parseDay } from "./month-grid";
import { OfflineNotice } from "./offline-notice";

let core: FakeCore;
beforeEach(() => {
  core = new FakeCore().install();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const day = (text: string) => parseDay(text)!;

describe("month grids (weeks from Monday)", () => {
  it.each([
    // month, first cell, last cell, cells
    ["2027-02-01", "2027-02-01", "2027-03-07", 35], // starts on a Monday, 28 days: its four weeks and March's first
    ["2026-06-01", "2026-06-01", "2026-07-05", 35], // starts on a Monday
    ["2026-03-01", "2026-02-23", "2026-04-05", 42], // starts on a Sunday: six rows
    ["2026-12-01", "2026-11-30", "2027-01-03", 35],
    ["2026-08-01", "2026-07-27", "2026-09-06", 42], // 31 days from a Saturday
  ])("%s runs from %s to %s (%i days)", (month, first, last, count) => {
    const days = monthGridDays(day(month));
    expect(days).toHaveLength(count);
    expect(days[0].format("YYYY-MM-DD")).toBe(first);
    expect(days.at(-1)!.format("YYYY-MM-DD")).toBe(last);
    expect(days.every((d) => d.hour() === 0)).toBe(true);
  });

  it.each(["", "2026-02-30", "2026-13-01", "16/12/2026", "2026-1-5", null])("%s is not a day", (text) => {
    expect(parseDay(text)).toBeNull();
  });
});

// Many styled cells: slow in jsdom on a loaded machine.
describe("context menu", () => {
  function Host({
    items,
    position = { x: 100, y: 100 },
  }: {
    items: ContextMenuItem[];
    position?: { x: number; y: number };
  }) {
    const [open, setOpen] = useState(true);
    return (
      <>
        <p>outside</p>
        {open ? <ContextMenu position={position} items={items} onClose={() => setOpen(false)} /> : <p>closed</p>}
      </>
    );
  }
  const item = (label: string, extra: Partial<ContextMenuItem> = {}): ContextMenuItem => ({
    label,
    onClick: vi.fn(),
    ...extra,
  });
  // Listeners are attached once the opening event is over.
  const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

  it.each([
    // point, menu size, viewport, where it opens
    ["in the open", { x: 100, y: 100 }, { x: 100, y: 100 }],
    ["near the right edge: to the left of the point", { x: 950, y: 100 }, { x: 750, y: 100 }],
    ["near the bottom: above the point", { x: 100, y: 700 }, { x: 100, y: 550 }],
    ["in the corner: left and above", { x: 990, y: 790 }, { x: 790, y: 640 }],
    ["close to the top left: kept 8 px in", { x: 2, y: 3 }, { x: 8, y: 8 }],
    ["a menu taller than the room above: kept 8 px from the top", { x: 100, y: 100 }, { x: 100, y: 8 }, 700],
  ])("placement %s", (_name, point, expected, height = 150) => {
    expect(placeMenu(point, { width: 200, height }, { width: 1000, height: 800 })).toEqual(expected);
  });

  it("draws a separator only before a danger item that follows a plain one", () => {
    renderInTheme(<Host items={[item("Copy"), item("Move"), item("Delete", { variant: "danger" })]} />, "main");
    const menu = screen.getByRole("menu", { name: "Context menu" });
    const roles = [...menu.children].map((el) => el.getAttribute("role"));
    expect(roles).toEqual(["menuitem", "menuitem", "separator", "menuitem"]);
  });

  it("shows no separator in a menu of only danger items, and adds its styles once", () => {
    const { unmount } = renderInTheme(
      <Host items={[item("Delete", { variant: "danger" }), item("Discard", { variant: "danger" })]} />,
      "main",
    );
    expect(screen.queryByRole("separator")).toBeNull();
    unmount();
    renderInTheme(<Host items={[item("Copy")]} />, "main");
    expect(document.head.querySelectorAll("#ctx-menu-global-styles")).toHaveLength(1);
  });

  it("closes before running an item, stays open for closeOnClick false, ignores a disabled item", async () => {
    const copy = item("Copy");
    const pin = item("Pin", { closeOnClick: false });
    const gone = item("Gone", { disabled: true });
    renderInTheme(<Host items={[gone, pin, copy]} />, "main");
    fireEvent.click(screen.getByRole("menuitem", { name: "Gone" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Pin" }));
    expect(gone.onClick).not.toHaveBeenCalled();
    expect(pin.onClick).toHaveBeenCalledOnce();
    expect(screen.getByRole("menu")).toBeTruthy();
    expect(screen.getByRole("menuitem", { name: "Gone" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("menuitem", { name: "Copy" }));
    expect(copy.onClick).toHaveBeenCalledOnce();
    expect(screen.getByText("closed")).toBeTruthy();
  });

  it("is not closed by the press that opened it, but by a press outside", async () => {
    renderInTheme(<Host items={[item("Copy")]} />, "main");
    fireEvent.mouseDown(screen.getByText("outside"), { button: 2 });
    expect(screen.getByRole("menu")).toBeTruthy();
    await settle();
    fireEvent.mouseDown(screen.getByRole("menuitem", { name: "Copy" }));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.mouseDown(screen.getByText("outside"), { button: 2 });
    expect(screen.getByText("closed")).toBeTruthy();
  });

  it.each([
    ["Escape, its default suppressed", () => fireEvent.keyDown(document.body, { key: "Escape" })],
    ["a scroll anywhere", () => fireEvent.scroll(screen.getByText("outside"))],
    ["the window losing focus", () => fireEvent.blur(window)],
    ["a touch outside", () => fireEvent.touchStart(screen.getByText("outside"))],
  ])("closes on %s", async (_name, act) => {
    renderInTheme(<Host items={[item("Copy")]} />, "main");
    await settle();
    let defaultPrevented = false;
    document.addEventListener("keydown", (e) => (defaultPrevented = e.defaultPrevented), { once: true });
    act();
    expect(screen.getByText("closed")).toBeTruthy();
    if (_name.startsWith("Escape")) expect(defaultPrevented).toBe(true);
  });
});

// Many styled cells: slow in jsdom on a loaded machine.
describe("date popover", () => {
  function Host({ initial, onPick = () => undefined }: { initial: string; onPick?: (d: string) => void }) {
    const anchorRef = useRef<HTMLInputElement>(null);
    const [value, setValue] = useState(initial);
    const [open, setOpen] = useState(true);
    return (
      <>
        <input ref={anchorRef} readOnly aria-label="Day" value={value} onClick={() => setOpen((o) => !o)} />
        <p>elsewhere</p>
        <DatePopover
          value={value}
          anchorRef={anchorRef}
          open={open}
          onClose={() => setOpen(false)}
          onChange={(d) => {
            onPick(d);
            setValue(d);
          }}
        />
      </>
    );
  }
  const days = () =>
    within(screen.getByRole("dialog", { name: "Choose a day" })).getAllByRole("button", { pressed: undefined });
  const dayButtons = () => days().filter((b) => /\d{4}$/.test(b.getAttribute("aria-label") ?? ""));

  it("February 2027 shows five rows: its four weeks and the first week of March", () => {
    renderInTheme(<Host initial="2027-02-10" />, "main");
    expect(screen.getByText("February 2027")).toBeTruthy();
    expect(screen.getAllByText(/^(Mo|Tu|We|Th|Fr|Sa|Su)$/).map((e) => e.textContent)).toEqual([
      "Mo",
      "Tu",
      "We",
      "Th",
      "Fr",
      "Sa",
      "Su",
    ]);
    const labels = dayButtons().map((b) => b.getAttribute("aria-label"));
    expect(labels).toHaveLength(35);
    expect([labels[0], labels.at(-1)]).toEqual(["1 February 2027", "7 March 2027"]);
    expect(screen.getByLabelText("10 February 2027").getAttribute("aria-pressed")).toBe("true");
  });

  it("choosing a greyed day of the next month returns it and closes", () => {
    const picked: string[] = [];
    renderInTheme(<Host initial="2027-02-10" onPick={(d) => picked.push(d)} />, "main");
    fireEvent.click(screen.getByLabelText("3 March 2027"));
    expect(picked).toEqual(["2027-03-03"]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Day" }).value).toBe("2027-03-03");
  });

  it("moves between months, and opens again on the month of its value", () => {
    renderInTheme(<Host initial="2026-12-16" />, "main");
    fireEvent.click(screen.getByLabelText("Next month"));
    fireEvent.click(screen.getByLabelText("Next month"));
    expect(screen.getByText("February 2027")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Previous month"));
    expect(screen.getByText("January 2027")).toBeTruthy();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("textbox", { name: "Day" }));
    expect(screen.getByText("December 2026")).toBeTruthy();
  });

  it("marks today when it is not the chosen day; an invalid value shows this month with nothing chosen", () => {
    renderInTheme(<Host initial="not a day" />, "main");
    const today = dayjs();
    expect(screen.getByText(today.format("MMMM YYYY"))).toBeTruthy();
    const todayButton = screen.getByLabelText(today.format("D MMMM YYYY"));
    expect(todayButton.getAttribute("aria-current")).toBe("date");
    expect(dayButtons().filter((b) => b.getAttribute("aria-pressed") === "true")).toEqual([]);
  });

  it.each([
    ["a press elsewhere", () => fireEvent.mouseDown(screen.getByText("elsewhere")), false],
    ["a scroll", () => fireEvent.scroll(document), false],
    ["a press inside the popup", () => fireEvent.mouseDown(screen.getByText("December 2026")), true],
    ["a press on its field", () => fireEvent.mouseDown(screen.getByRole("textbox", { name: "Day" })), true],
  ])("after %s it is open: %s", (_name, act, stays) => {
    renderInTheme(<Host initial="2026-12-16" />, "main");
    act();
    expect(screen.queryByRole("dialog") !== null).toBe(stays);
  });
});

describe("popup placement against its field", () => {
  const viewport = { width: 1000, height: 800 };
  it.each([
    // anchor, popup, keep 8 px to the right edge, place
    ["room below: 4 px under the field", { top: 100, bottom: 130, left: 50 }, false, { top: 134, left: 50 }],
    ["near the bottom, more room above: above", { top: 700, bottom: 730, left: 50 }, false, { top: 396, left: 50 }],
    [
      "too little room on both sides, more below: below",
      { top: 200, bottom: 230, left: 50 },
      false,
      { top: 234, left: 50 },
    ],
    ["near the right edge, kept 8 px in", { top: 100, bottom: 130, left: 900 }, true, { top: 134, left: 692 }],
    ["near the right edge, not kept in", { top: 100, bottom: 130, left: 900 }, false, { top: 134, left: 900 }],
  ])("%s", (_name, anchor, keepRight, expected) => {
    expect(placeAgainst(anchor, { width: 300, height: 300 }, viewport, keepRight)).toEqual(expected);
  });
});

// Many styled cells: slow in jsdom on a loaded machine.
describe("haptics and the offline notice", () => {
  it("asks the core for the pattern, the alignment one by default, and ignores a refusal", async () => {
    core.handle("haptic_feedback", (a) => {
      if (a?.pattern === "generic") throw new Error("no haptics here");
      return null;
    });
    triggerHaptic();
    triggerHaptic("levelChange");
    triggerHaptic("generic");
    await waitFor(() => expect(core.callsOf("haptic_feedback")).toHaveLength(3));
    expect(core.callsOf("haptic_feedback").map((c) => c.args)).toEqual([
      { pattern: "alignment" },
      { pattern: "levelChange" },
      { pattern: "generic" },
    ]);
  });

  it("says the period is not loaded, or the caller's message", () => {
    const { rerender } = renderInTheme(<OfflineNotice />, "main");
    expect(screen.getByText("You're offline")).toBeTruthy();
    expect(screen.getByText("This period hasn't been loaded yet — reconnect to view it.")).toBeTruthy();
    rerender(<OfflineNotice message="Reports need a connection." />);
    expect(screen.getByText("Reports need a connection.")).toBeTruthy();
  });
});
