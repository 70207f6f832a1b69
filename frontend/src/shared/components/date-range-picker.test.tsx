import { fireEvent, screen, within } from "@testing-library/react";
import dayjs from "dayjs";
import { useRef, useState } from "react";
import { describe, expect, it } from "vitest";
import { renderInTheme } from "../../test/render";
import { DateRangePicker, rangeCellLook } from "./date-range-picker";
import { parseDay } from "./month-grid";

function Host({ start, end, reports }: { start: string; end: string; reports: string[][] }) {
  const anchorRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(true);
  return (
    <>
      <div ref={anchorRef}>
        <button type="button" onClick={() => setOpen((o) => !o)}>
          Range
        </button>
      </div>
      <p>elsewhere</p>
      <DateRangePicker
        start={start}
        end={end}
        anchorRef={anchorRef}
        open={open}
        onClose={() => setOpen(false)}
        onChange={(s, e) => reports.push([s, e])}
      />
    </>
  );
}

const picker = () => screen.queryByRole("dialog", { name: "Choose a date range" });
// Day cells are found by their accessible label: 84 cells of role queries are slow in jsdom.
const dayButton = (label: string) => screen.getByLabelText(label);
const grid = (title: string) => within(screen.getByLabelText(title));
const cells = (title: string) => grid(title).getAllByLabelText(/ \d{4}$/);
const chosen = (title: string) =>
  cells(title)
    .filter((b) => b.getAttribute("aria-pressed") === "true")
    .map((b) => b.textContent);

// Many styled cells: slow in jsdom on a loaded machine.
describe("date-range picker", () => {
  it("shows the start's month and the next, each in rows from Monday", () => {
    renderInTheme(<Host start="2026-06-10" end="2026-06-12" reports={[]} />, "main");
    const june = cells("June 2026");
    const july = cells("July 2026");
    expect(june).toHaveLength(35);
    expect([june[0], june.at(-1)].map((b) => b?.getAttribute("aria-label"))).toEqual(["1 June 2026", "5 July 2026"]);
    expect(july).toHaveLength(35);
    expect(july[0].getAttribute("aria-label")).toBe("29 June 2026");
    expect(screen.getByText("Select start date")).toBeTruthy();
    expect(
      grid("June 2026")
        .getAllByRole("button", { pressed: true })
        .map((b) => b.textContent),
    ).toEqual(["10", "12"]);
  });

  it("moves both months together; March 2026 starts on 23 February", () => {
    renderInTheme(<Host start="2026-01-05" end="2026-01-06" reports={[]} />, "main");
    fireEvent.click(screen.getByLabelText("Next month"));
    fireEvent.click(screen.getByLabelText("Next month"));
    const march = cells("March 2026");
    expect(march).toHaveLength(42);
    expect(march[0].getAttribute("aria-label")).toBe("23 February 2026");
    fireEvent.click(screen.getByLabelText("Previous month"));
    expect(grid("February 2026")).toBeTruthy();
    expect(grid("March 2026")).toBeTruthy();
  });

  it.each([
    ["a later day second", ["20 May 2026", "12 May 2026"], ["2026-05-12", "2026-05-20"]],
    ["an earlier day second", ["12 May 2026", "20 May 2026"], ["2026-05-12", "2026-05-20"]],
    ["the same day twice", ["14 May 2026", "14 May 2026"], ["2026-05-14", "2026-05-14"]],
    ["a day of the next month's grid", ["30 May 2026", "2 June 2026"], ["2026-05-30", "2026-06-02"]],
  ])("reports the range on the second click, %s, and closes", (_name, clicks, expected) => {
    const reports: string[][] = [];
    renderInTheme(<Host start="2026-05-01" end="2026-05-03" reports={reports} />, "main");
    fireEvent.click(grid("May 2026").getByLabelText(clicks[0]));
    expect(reports).toEqual([]);
    expect(screen.getByText("Select end date")).toBeTruthy();
    fireEvent.click(dayButton(clicks[1]));
    expect(reports).toEqual([expected]);
    expect(picker()).toBeNull();
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
    ["a scroll of the page", () => fireEvent.scroll(window)],
    ["a press elsewhere", () => fireEvent.mouseDown(screen.getByText("elsewhere"))],
  ])("after one click, %s closes without reporting; the next opening starts from the props", (_name, close) => {
    const reports: string[][] = [];
    renderInTheme(<Host start="2026-05-01" end="2026-05-03" reports={reports} />, "main");
    fireEvent.click(dayButton("20 May 2026"));
    close();
    expect(picker()).toBeNull();
    expect(reports).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Range" }));
    expect(screen.getByText("Select start date")).toBeTruthy();
    expect(
      grid("May 2026")
        .getAllByRole("button", { pressed: true })
        .map((b) => b.textContent),
    ).toEqual(["1", "3"]);
  });

  it("stays open on a press inside it", () => {
    renderInTheme(<Host start="2026-05-01" end="2026-05-03" reports={[]} />, "main");
    fireEvent.mouseDown(screen.getByText("May 2026"));
    expect(picker()).not.toBeNull();
  });

  it("opening with an invalid start shows this month with no chosen days", () => {
    renderInTheme(<Host start="" end="nonsense" reports={[]} />, "main");
    expect(chosen(dayjs().format("MMMM YYYY"))).toEqual([]);
  });
});

describe("range cells", () => {
  const d = (t: string) => parseDay(t)!;
  const may = d("2026-05-01");
  const today = d("2026-12-16");
  it.each([
    // day, chosen start, chosen end, pointer, band, in range
    ["the start of a chosen range", "2026-05-12", "2026-05-12", "2026-05-20", null, "right", false],
    ["a day inside it", "2026-05-15", "2026-05-12", "2026-05-20", null, "full", true],
    ["its end", "2026-05-20", "2026-05-12", "2026-05-20", null, "left", false],
    ["a day after it", "2026-05-21", "2026-05-12", "2026-05-20", null, null, false],
    ["a one-day range", "2026-05-12", "2026-05-12", "2026-05-12", null, null, false],
    ["the day under the pointer after the start", "2026-05-18", "2026-05-12", null, "2026-05-18", "left", false],
    ["a day before the pointer", "2026-05-16", "2026-05-12", null, "2026-05-18", "full", true],
    ["a start alone, no pointer", "2026-05-12", "2026-05-12", null, null, null, false],
    ["between the pointer and a later start", "2026-05-10", "2026-05-12", null, "2026-05-08", "full", true],
  ])("%s", (_name, day, s, e, p, band, inRange) => {
    const look = rangeCellLook(
      d(day),
      may,
      today,
      { phase: "end", start: d(s), end: e ? d(e) : null },
      p ? d(p) : null,
    );
    expect([look.band, look.inRange]).toEqual([band, inRange]);
  });
});
