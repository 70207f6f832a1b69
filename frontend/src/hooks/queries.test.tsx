import { act, render, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createBackendClient, setBackendClient } from "../api/backend";
import { signInWithEmail } from "../api/account";
import { udsReady } from "../api/uds";
import { FakeBackend, memoryStorage } from "../test/fake-backend";
import { FakeCore, jiraStarted } from "../test/fake-core";
import { queryWrapper } from "../test/query-wrapper";
import {
  isNetworkError,
  newestFirst,
  RANGE_CACHE_POLL_MS,
  RANGE_POLL_MS,
  useCreateDraftWorklog,
  useCurrentUser,
  useDraftWorklogs,
  useFavorites,
  useLiveJiraSearch,
  useMyOpenIssues,
  useTimerState,
  useToggleFavorite,
  useWorklogEntries,
  LARGE_ANSWER,
} from "./queries";
import type { LogEntry } from "../shared/types";
import { ViewSwitcher } from "../main/shell/view-switcher";
import { VIEW_ORDER, type ViewId } from "../main/shell/views";
import { QK } from "./query-keys";
import { createWindowQueryClient } from "./query-client";

let fake: FakeBackend;
let core: FakeCore;
beforeAll(async () => {
  await udsReady;
  fake = await new FakeBackend().start();
  fake.addUser("me@example.com", "pw");
  setBackendClient(createBackendClient({ url: fake.url, key: "anon" }, memoryStorage()));
  await signInWithEmail("me@example.com", "pw");
});
afterAll(async () => {
  setBackendClient(undefined);
  await fake.stop();
});
beforeEach(() => {
  core = new FakeCore().install();
  core.handle("get_current_user", () => ({ accountId: "acc-1", displayName: "Me", avatarDataUrl: null }));
  core.handle("get_my_open_issues", () => []);
  for (const rows of fake.tables.values()) rows.length = 0;
  fake.failing.clear();
  fake.unreachable.clear();
});
afterEach(() => vi.useRealTimers());

describe("query rules", () => {
  // Each row: the hook, the key it fills, and its stale and gc times.
  const cases: [name: string, hook: () => unknown, key: readonly unknown[], stale: number, gc?: number][] = [
    ["current user never stale", () => useCurrentUser(), QK.currentUser, Infinity, Infinity],
    ["open issues stale after 60 s", () => useMyOpenIssues(), QK.myOpenIssues, 60_000],
    ["favourites stale after 60 s", () => useFavorites(), QK.favorites, 60_000],
    ["drafts stale after 300 s, dropped 1800 s after", () => useDraftWorklogs(), QK.draftWorklogs, 300_000, 1_800_000],
    ["live search stale after 30 s", () => useLiveJiraSearch("QU"), QK.jiraSearch("QU"), 30_000],
  ];
  it.each(cases)("%s", async (_name, hook, key, stale, gc) => {
    const { client, wrapper } = queryWrapper();
    renderHook(hook, { wrapper });
    const query = client.getQueryCache().find({ queryKey: key, exact: true });
    expect(query).toBeDefined();
    const options = query!.options as { staleTime?: number; gcTime?: number };
    expect(options.staleTime).toBe(stale);
    if (gc !== undefined) expect(options.gcTime).toBe(gc);
  });

  it("every window runs queries even when the browser says it is offline", () => {
    for (const page of ["main", "popover"] as const) {
      const defaults = createWindowQueryClient(page).getDefaultOptions();
      expect(defaults.queries).toMatchObject({ retry: 1, networkMode: "offlineFirst" });
      expect(defaults.mutations).toMatchObject({ networkMode: "offlineFirst" });
    }
  });
});

describe("useWorklogEntries", () => {
  const day = Date.UTC(2026, 0, 5);
  const start = new Date(day);
  const end = new Date(day + 86_400_000 - 1);
  const entry = (id: string, at: number, author = "acc-1", issueKey = "QU-1") => ({
    issueKey,
    id,
    issueId: "1",
    authorAccountId: author,
    started: jiraStarted(at),
    timeSpentSeconds: 600,
    comment: null,
    syncState: "synced" as const,
    clientId: null,
  });

  it("keeps only the user's own worklogs within the range whose issue is known", async () => {
    core.handle("get_worklog_range", () => ({
      issues: [{ issueKey: "QU-1", issueId: "1", summary: "One" }],
      entries: [
        entry("mine", day + 3_600_000),
        entry("theirs", day + 3_600_000, "acc-2"),
        entry("no-issue", day + 3_600_000, "acc-1", "QU-404"),
        entry("last-ms", end.getTime()),
        entry("after", end.getTime() + 1),
      ],
      partial: false,
      fromCache: false,
      offlineUncached: false,
      revalidating: false,
    }));
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => useWorklogEntries("2026-01-05", "2026-01-05", start, end), { wrapper });
    await waitFor(() => expect(result.current.entries.length).toBeGreaterThan(0));
    expect(result.current.entries.map((e) => (e.kind === "jira" ? e.entry.id : e.draft.id))).toEqual([
      "last-ms",
      "mine",
    ]);
  });

  it("asks again soon while the range's background load runs, so an empty first answer does not stay", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const answers = [
      { entries: [], revalidating: true },
      { entries: [entry("mine", day + 3_600_000)], revalidating: false },
    ];
    core.handle("get_worklog_range", () => ({
      issues: [{ issueKey: "QU-1", issueId: "1", summary: "One" }],
      partial: false,
      fromCache: false,
      offlineUncached: false,
      ...(answers.shift() ?? answers[0]),
    }));
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => useWorklogEntries("2026-01-05", "2026-01-05", start, end), { wrapper });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(result.current.isLoading).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(RANGE_CACHE_POLL_MS);
    });
    expect(result.current.entries).toHaveLength(1);
    expect(result.current.isLoading).toBe(false);
  });

  it("does not poll while the window is offline", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    core.handle("get_connectivity", () => ({ online: false, since: 1 }));
    const { wrapper } = queryWrapper();
    renderHook(() => useWorklogEntries("2026-01-05", "2026-01-05", start, end), { wrapper });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    const afterMount = core.callsOf("get_worklog_range").length;
    expect(afterMount).toBe(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(RANGE_POLL_MS * 3);
    });
    expect(core.callsOf("get_worklog_range").length).toBe(afterMount);
  });
});

describe("the rows of an answer", () => {
  const day = Date.UTC(2026, 0, 5);
  const start = new Date(day);
  const end = new Date(day + 86_400_000 - 1);
  const record = (id: string, minute: number, seconds = 600) => ({
    issueKey: "QU-1",
    id,
    issueId: "1",
    authorAccountId: "acc-1",
    started: jiraStarted(day + minute * 60_000),
    timeSpentSeconds: seconds,
    comment: null,
    syncState: "synced" as const,
    clientId: null,
  });
  const answerOf = (entries: ReturnType<typeof record>[]) => ({
    issues: [{ issueKey: "QU-1", issueId: "1", summary: "One" }],
    entries,
    partial: false,
    fromCache: false,
    offlineUncached: false,
    revalidating: false,
  });
  const ids = (rows: LogEntry[]) => rows.map((e) => (e.kind === "jira" ? e.entry.id : e.draft.id));

  // Each row: the answer's worklogs as [id, minute] and the rows' order, newest first, equal
  // starts in the answer's order.
  it.each([
    [
      "newest first already",
      [
        ["c", 30],
        ["b", 20],
        ["a", 10],
      ],
      ["c", "b", "a"],
    ],
    [
      "oldest first",
      [
        ["a", 10],
        ["b", 20],
        ["c", 30],
      ],
      ["c", "b", "a"],
    ],
    [
      "mixed, equal starts kept in order",
      [
        ["x", 10],
        ["y", 30],
        ["z", 10],
        ["w", 30],
      ],
      ["y", "w", "x", "z"],
    ],
  ] as [string, [string, number][], string[]][])("%s", async (_name, worklogs, order) => {
    core.handle("get_worklog_range", () => answerOf(worklogs.map(([id, minute]) => record(id, minute))));
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => useWorklogEntries("2026-01-05", "2026-01-05", start, end), { wrapper });
    await waitFor(() => expect(ids(result.current.entries)).toEqual(order));
    expect(newestFirst(result.current.entries)).toBe(result.current.entries);
  });

  it("a later answer with one worklog changed keeps every other row as it was", async () => {
    let seconds = 600;
    core.handle("get_worklog_range", () =>
      // Every record a new object, as the bridge's parsed answer is.
      answerOf([record("b", 20, seconds), record("a", 10)]),
    );
    const { client, wrapper } = queryWrapper();
    const { result } = renderHook(() => useWorklogEntries("2026-01-05", "2026-01-05", start, end), { wrapper });
    await waitFor(() => expect(result.current.entries).toHaveLength(2));
    const [b, a] = result.current.entries;
    seconds = 900;
    await act(() => client.invalidateQueries({ queryKey: QK.allWorklogRanges }));
    await waitFor(() => expect(result.current.entries[0]).not.toBe(b));
    const [b2, a2] = result.current.entries;
    expect(b2.kind === "jira" && b2.entry.timeSpentSeconds).toBe(900);
    expect(a2).toBe(a);
  });

  it("reads a large answer in steps and shows all of it in the answer's order", async () => {
    const count = LARGE_ANSWER * 2 + 5;
    const worklogs = Array.from({ length: count }, (_, i) => record(`w${i}`, (count - i) % 1440));
    core.handle("get_worklog_range", () => answerOf(worklogs));
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => useWorklogEntries("2026-01-05", "2026-01-05", start, end), { wrapper });
    expect(result.current.isLoading).toBe(true);
    await waitFor(() => expect(result.current.entries).toHaveLength(count));
    expect(result.current.isLoading).toBe(false);
    const starts = result.current.entries.map((e) => e.started.getTime());
    expect(starts).toEqual([...starts].sort((x, y) => y - x));
  });
});

describe("useToggleFavorite", () => {
  it("shows the change at once and rolls it back when the backend fails", async () => {
    const { client, wrapper } = queryWrapper();
    const { result } = renderHook(() => useToggleFavorite(), { wrapper });
    await waitFor(() => expect(client.getQueryData(QK.favorites)).toEqual([]));
    fake.failing.add("/rest/v1/favorite_issues");
    const seen: unknown[] = [];
    const unsubscribe = client.getQueryCache().subscribe(() => seen.push(client.getQueryData(QK.favorites)));
    act(() => result.current.toggleFavorite({ issueKey: "QU-1", issueId: "1", summary: "One" }));
    await waitFor(() => expect(seen).toContainEqual([{ issueKey: "QU-1", issueId: "1", summary: "One" }]));
    await waitFor(() => expect(client.getQueryData(QK.favorites)).toEqual([]));
    unsubscribe();
    expect(document.body.textContent).toContain("Couldn't update favourite: the backend failed");
  });
});

describe("draft mutations", () => {
  it("queues a create when the backend cannot be reached and shows it as pending", async () => {
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => useCreateDraftWorklog(), { wrapper });
    fake.unreachable.add("/rest/v1/draft_worklogs");
    let created: { id: string } | undefined;
    await act(async () => {
      created = await result.current.mutateAsync({ startedAtMs: Date.UTC(2026, 0, 5, 9), durationSec: 600 });
    });
    expect(created!.id.startsWith("pending:")).toBe(true);
    expect(fake.rows("draft_worklogs")).toEqual([]);
  });

  it("tells a network failure from any other", () => {
    expect(isNetworkError(new TypeError("x"))).toBe(true);
    expect(isNetworkError({ message: "Failed to fetch" })).toBe(true);
    expect(isNetworkError(new Error("duplicate key"))).toBe(false);
  });
});

describe("data hooks in the main window's views", () => {
  // A view that counts its renders and shows the timer's issue.
  function TimerIssue({ renders }: { renders: { count: number } }) {
    renders.count += 1;
    const timer = useTimerState();
    return <span data-testid="issue">{timer.data ? (timer.data.issueKey ?? "idle") : "loading"}</span>;
  }
  const views = (hidden: { count: number }) =>
    Object.fromEntries(
      VIEW_ORDER.map((id) => [
        id,
        id === "reports" ? <TimerIssue renders={hidden} /> : <TimerIssue renders={{ count: 0 }} />,
      ]),
    ) as Record<ViewId, ReactNode>;

  it("a hidden view renders for no new answer and catches up when it shows again", async () => {
    const { wrapper } = queryWrapper();
    const hidden = { count: 0 };
    const refs = new Map<ViewId, HTMLElement>();
    const page = render(<ViewSwitcher view="timelog" pages={views(hidden)} scrollRefs={refs} />, { wrapper });
    const issueIn = (id: ViewId) => document.querySelector(`[data-view=${id}] [data-testid=issue]`)?.textContent;
    // A hidden view still takes its first answer.
    await waitFor(() => expect(issueIn("reports")).toBe("idle"));
    const settled = hidden.count;

    await act(
      async () =>
        void (await core.invoke("start_timer", { issueKey: "QU-7", issueId: "7", startedAtMs: null, comment: null })),
    );
    await waitFor(() => expect(issueIn("timelog")).toBe("QU-7"), { timeout: 5000 });
    // The shell renders its views again, the shared timer answer changed: the hidden one stays as it was.
    page.rerender(<ViewSwitcher view="timelog" pages={views(hidden)} scrollRefs={refs} />);
    expect(hidden.count).toBe(settled);
    expect(issueIn("reports")).toBe("idle");

    page.rerender(<ViewSwitcher view="reports" pages={views(hidden)} scrollRefs={refs} />);
    await waitFor(() => expect(issueIn("reports")).toBe("QU-7"));
  });
});
