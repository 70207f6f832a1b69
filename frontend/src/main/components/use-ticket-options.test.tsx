import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { queryWrapper } from "../../test/query-wrapper";
import type { IssueRecord } from "../../shared/types";
import { issue, setUpPickerWorld } from "../../test/picker-world";
import { liveSearchText } from "./ticket-option";
import { isLiveSearchOption, LIVE_SEARCH_KEY, useTicketOptions } from "./use-ticket-options";

const world = setUpPickerWorld();

/** An option list as "KEY (group)" lines; the live-search entry as "[live: text]". */
function shown(result: ReturnType<typeof useTicketOptions>): string[] {
  return result.options.map((o) =>
    isLiveSearchOption(o)
      ? `[live: ${o.summary}]`
      : result.groupBy
        ? `${o.issueKey} (${result.groupBy(o)})`
        : o.issueKey,
  );
}

function renderOptions(initial: string) {
  const { wrapper } = queryWrapper();
  return renderHook(({ text }: { text: string }) => useTicketOptions(text), {
    wrapper,
    initialProps: { text: initial },
  });
}

describe("useTicketOptions: typed text against the options", () => {
  // Each row: the typed text, the list it gives once every source has answered, and the text the
  // cache was asked for (none when it is not asked).
  const cases: [name: string, text: string, expected: string[], cacheQuery: string | null][] = [
    [
      "no text: favourites in the order added, then assigned issues that are not favourites",
      "",
      ["QU-9 (Favourites)", "QU-7 (Favourites)", "QU-2 (Assigned to me)"],
      null,
    ],
    ["spaces only count as no text", "   ", ["QU-9 (Favourites)", "QU-7 (Favourites)", "QU-2 (Assigned to me)"], null],
    ["a word asks the cache; the live-search entry comes last", "Login", ["QU-120", "[live: Login]"], "Login"],
    ["a key form is searched as typed", "QU-12", ["QU-12", "QU-120", "[live: QU-12]"], "QU-12"],
    ["the text is trimmed before the cache is asked", "  OPS  ", ["OPS-3", "[live: OPS]"], "OPS"],
    ["an issue that is done is offered like any other", "Release", ["QU-7", "[live: Release]"], "Release"],
    ["no match leaves only the live-search entry", "zzz", ["[live: zzz]"], "zzz"],
  ];
  it.each(cases)("%s", async (_name, text, expected, cacheQuery) => {
    const { result } = renderOptions(text);
    await waitFor(() => expect(shown(result.current)).toEqual(expected));
    const asked = world.core.callsOf("search_issues_cache").map((c) => c.args?.query);
    expect(asked).toEqual(cacheQuery === null ? [] : [cacheQuery]);
    expect(result.current.liveSearch).toMatchObject({ key: LIVE_SEARCH_KEY, query: text.trim(), active: false });
    expect(result.current.groupBy === undefined).toBe(text.trim() !== "");
  });

  it("asks the cache for every change of the trimmed text, without a pause", async () => {
    const { rerender } = renderOptions("Q");
    for (const text of ["QU", "QU ", "QU-", "QU-1"]) rerender({ text });
    await waitFor(() =>
      expect(world.core.callsOf("search_issues_cache").map((c) => c.args?.query)).toEqual(["Q", "QU", "QU-", "QU-1"]),
    );
  });

  it("marks the favourite keys for the stars", async () => {
    const { result } = renderOptions("");
    await waitFor(() => expect([...result.current.favoriteKeys]).toEqual(["QU-9", "QU-7"]));
  });
});

describe("useTicketOptions: live search", () => {
  it("cannot be started for a text of spaces", async () => {
    const { result } = renderOptions("  ");
    act(() => result.current.liveSearch.trigger());
    expect(result.current.liveSearch.active).toBe(false);
    expect(world.core.callsOf("search_jira_issues")).toEqual([]);
  });

  it("keeps the cached results above the entry while Jira is asked, then shows Jira's answer", async () => {
    let answer: (issues: IssueRecord[]) => void = () => undefined;
    world.jira = () => new Promise((resolve) => (answer = resolve));
    const { result } = renderOptions("Login");
    await waitFor(() => expect(shown(result.current)).toEqual(["QU-120", "[live: Login]"]));
    act(() => result.current.liveSearch.trigger());
    await waitFor(() => expect(world.core.callsOf("search_jira_issues")).toHaveLength(1));
    expect(result.current.liveSearch).toMatchObject({ active: true, loading: true });
    expect(liveSearchText(result.current.liveSearch)).toBe("Searching Jira…");
    expect(shown(result.current)).toEqual(["QU-120", "[live: Login]"]);
    act(() => answer([issue("QU-300", "Login page"), issue("QU-301", "Login api")]));
    await waitFor(() => expect(result.current.liveSearch.loading).toBe(false));
    expect(shown(result.current)).toEqual(["QU-300", "QU-301", "[live: Login]"]);
    expect(result.current.liveSearch.resultCount).toBe(2);
    expect(liveSearchText(result.current.liveSearch)).toBe("Jira: 2 results");
  });

  // Each row: Jira's answer and the entry's text once it has come.
  const counts: [name: string, jira: () => IssueRecord[], text: string][] = [
    ["one hit reads singular", () => [issue("QU-5", "Login")], "Jira: 1 result"],
    ["no hit reads plural with 0", () => [], "Jira: 0 results"],
    [
      "a failed search reports 0 results",
      () => {
        throw "Jira is not reachable";
      },
      "Jira: 0 results",
    ],
  ];
  it.each(counts)("%s", async (_name, jira, text) => {
    world.jira = jira;
    const { result } = renderOptions("Login");
    act(() => result.current.liveSearch.trigger());
    await waitFor(() => expect(liveSearchText(result.current.liveSearch)).toBe(text));
  });

  it("drops the request when the text changes and does not revive it when the text comes back", async () => {
    world.jira = () => [issue("QU-300", "Login page")];
    const { result, rerender } = renderOptions("Login");
    act(() => result.current.liveSearch.trigger());
    await waitFor(() => expect(shown(result.current)).toEqual(["QU-300", "[live: Login]"]));
    rerender({ text: "Login " });
    // Trailing white space is the same text.
    expect(result.current.liveSearch.active).toBe(true);
    rerender({ text: "Logins" });
    expect(result.current.liveSearch).toMatchObject({ active: false, loading: false, resultCount: null });
    expect(liveSearchText(result.current.liveSearch)).toBe("Search “Logins” in Jira");
    rerender({ text: "Login" });
    await waitFor(() => expect(shown(result.current)).toEqual(["QU-120", "[live: Login]"]));
    expect(result.current.liveSearch.active).toBe(false);
    expect(world.core.callsOf("search_jira_issues")).toHaveLength(1);
  });

  it("shows no answer of the previous text while Jira is asked about the new one", async () => {
    let answer: (issues: IssueRecord[]) => void = () => undefined;
    world.jira = (query) =>
      query === "Login" ? [issue("QU-300", "Login page")] : new Promise((resolve) => (answer = resolve));
    const { result, rerender } = renderOptions("Login");
    act(() => result.current.liveSearch.trigger());
    await waitFor(() => expect(shown(result.current)).toEqual(["QU-300", "[live: Login]"]));
    rerender({ text: "Logout" });
    act(() => result.current.liveSearch.trigger());
    await waitFor(() => expect(world.core.callsOf("search_jira_issues")).toHaveLength(2));
    expect(result.current.liveSearch).toMatchObject({ active: true, loading: true, resultCount: 0 });
    expect(liveSearchText(result.current.liveSearch)).toBe("Searching Jira…");
    expect(shown(result.current)).not.toContain("QU-300");
    act(() => answer([issue("QU-310", "Logout button")]));
    await waitFor(() => expect(shown(result.current)).toEqual(["QU-310", "[live: Logout]"]));
  });

  it("answers a repeated request for the same text within 30 s from the query cache", async () => {
    world.jira = () => [issue("QU-300", "Login page")];
    const { result, rerender } = renderOptions("Login");
    act(() => result.current.liveSearch.trigger());
    await waitFor(() => expect(result.current.liveSearch.resultCount).toBe(1));
    rerender({ text: "Log" });
    rerender({ text: "Login" });
    act(() => result.current.liveSearch.trigger());
    expect(result.current.liveSearch).toMatchObject({ active: true, loading: false, resultCount: 1 });
    expect(world.core.callsOf("search_jira_issues")).toHaveLength(1);
  });

  it.each([
    ["with text", "Login", ["QU-120", "[live: Login]"]],
    ["without text", "", ["QU-9 (Favourites)", "QU-7 (Favourites)", "QU-2 (Assigned to me)"]],
  ])(
    "keeps the list, the grouping and the state while nothing they are built from changes, %s",
    async (_name, text, list) => {
      const { result, rerender } = renderOptions(text);
      await waitFor(() => expect(shown(result.current)).toEqual(list));
      const before = result.current;
      rerender({ text: `${text} ` });
      expect(result.current.options).toBe(before.options);
      expect(result.current.groupBy).toBe(before.groupBy);
      expect(result.current.liveSearch).toBe(before.liveSearch);
    },
  );
});
