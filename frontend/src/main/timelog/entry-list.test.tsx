// The rows of a list of entries as assistive technology and the eye meet them: one list of the
// whole length, each row's place in it, and a divider between draft rows but under the last.
import { screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { LogEntry } from "../../shared/types";
import { draft } from "../../test/log-entries";
import { EntryList } from "./entry-list";
import { installCore, ISSUES, mountInMain, worklog } from "./timelog-world";
import { WINDOW_FROM } from "./windowed-rows";

const noop = () => undefined;
const mountList = (entries: LogEntry[]) =>
  mountInMain(
    <EntryList entries={entries} selectedId={null} clickPulse={0} inFlight={[]} onFocusChange={noop} label="Today" />,
  );

describe("a list of entries", () => {
  it("is one list of its whole length, each row knowing its place", () => {
    installCore();
    const entries: LogEntry[] = Array.from({ length: WINDOW_FROM + 20 }, (_, i) => {
      const started = new Date(2026, 11, 16, 8, i);
      return { kind: "jira", issue: ISSUES[0], entry: worklog(ISSUES[0], started, 60), started };
    });
    mountList(entries);
    const list = screen.getByRole("list", { name: "Today" });
    const items = screen.getAllByRole("listitem");
    expect(list.contains(items[0])).toBe(true);
    expect(items[0].getAttribute("aria-setsize")).toBe(String(entries.length));
    const place = (item: HTMLElement) =>
      entries.findIndex((e) => e.kind === "jira" && e.entry.id === item.dataset.rowKey) + 1;
    expect(items.map((i) => Number(i.getAttribute("aria-posinset")))).toEqual(items.map(place));
    // The last row is drawn, so that focus can enter the list from below.
    expect(items.at(-1)?.getAttribute("aria-posinset")).toBe(String(entries.length));
  });

  it("draws a divider under every draft row but the last", () => {
    installCore();
    mountList([0, 1, 2].map((i) => draft(new Date(2026, 11, 16, 9 + i), 600)));
    const borders = screen
      .getAllByRole("listitem")
      .map((slot) => getComputedStyle(slot.firstElementChild as Element).borderBottomStyle);
    expect(borders).toEqual(["solid", "solid", "none"]);
  });
});
