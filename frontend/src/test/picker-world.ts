// The world the issue picker's tests run in: a signed-in fake backend holding favourites and a
// fake core holding the cached issues, the assigned issues and Jira's answers.
import { afterAll, beforeAll, beforeEach } from "vitest";
import { createBackendClient, setBackendClient } from "../api/backend";
import { signInWithEmail } from "../api/account";
import { udsReady } from "../api/uds";
import type { FavoriteIssue } from "../api/favorites";
import { FakeBackend, memoryStorage } from "./fake-backend";
import { FakeCore } from "./fake-core";
import type { IssueRecord } from "../shared/types";

export const issue = (issueKey: string, summary: string, extra: Partial<IssueRecord> = {}): IssueRecord => ({
  issueKey,
  issueId: issueKey.replace(/\D/g, "") || "0",
  summary,
  ...extra,
});

/** The local cache, most recently updated first. */
export const CACHED = [
  issue("QU-12", "Fix login"),
  issue("QU-120", "Login copy"),
  issue("QU-7", "Release notes", { statusCategory: "done" }),
  issue("OPS-3", "Rotate logs"),
];
export const ASSIGNED = [issue("QU-7", "Release notes", { statusCategory: "done" }), issue("QU-2", "Review")];
export const FAVOURITES: FavoriteIssue[] = [issue("QU-9", "Stand-up"), issue("QU-7", "Release notes")];

export interface PickerWorld {
  backend: FakeBackend;
  core: FakeCore;
  userId: string;
  /** Jira's answer to a live search of the query. */
  jira: (query: string) => IssueRecord[] | Promise<IssueRecord[]>;
}

export function setUpPickerWorld(): PickerWorld {
  const world = { jira: () => [] } as unknown as PickerWorld;
  beforeAll(async () => {
    await udsReady;
    world.backend = await new FakeBackend().start();
    world.userId = world.backend.addUser("me@example.com", "pw");
    setBackendClient(createBackendClient({ url: world.backend.url, key: "anon" }, memoryStorage()));
    await signInWithEmail("me@example.com", "pw");
  });
  afterAll(async () => {
    setBackendClient(undefined);
    await world.backend.stop();
  });
  beforeEach(() => {
    const rows = world.backend.rows("favorite_issues");
    rows.length = 0;
    FAVOURITES.forEach((f, i) =>
      rows.push({
        id: i + 1,
        user_id: world.userId,
        issue_key: f.issueKey,
        issue_id: f.issueId,
        summary: f.summary,
        created_at: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString(),
      }),
    );
    world.backend.failing.clear();
    world.jira = () => [];
    world.core = new FakeCore().install();
    world.core.issues = CACHED;
    world.core.handle("get_my_open_issues", () => ASSIGNED);
    world.core.handle("search_jira_issues", (a) => world.jira(String(a.query)));
  });
  return world;
}
