// Reading the shared timer row over the wire, against the fake account backend on loopback.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { signInWithEmail } from "../../api/account";
import { createBackendClient, setBackendClient } from "../../api/backend";
import { FakeBackend, memoryStorage } from "../../test/fake-backend";
import { fetchActiveTimer } from "./active-timer";

let fake: FakeBackend;
let me: string;
beforeAll(async () => {
  fake = await new FakeBackend().start();
  me = fake.addUser("me@example.com", "pw-me");
  setBackendClient(createBackendClient({ url: fake.url, key: "anon-key" }, memoryStorage()));
});
afterAll(async () => {
  setBackendClient(undefined);
  await fake.stop();
});
beforeEach(async () => {
  fake.tables.get("active_timer")!.length = 0;
  await signInWithEmail("me@example.com", "pw-me");
  fake.requests.length = 0;
});

describe("the shared timer row", () => {
  it("is no row, and no refused request, for a user who never ran a timer", async () => {
    expect(await fetchActiveTimer(me)).toBeNull();
    const [read] = fake.requestsTo("/rest/v1/active_timer");
    // Asking for exactly one object is what the backend refuses with 406 when there is none.
    expect(read.accept ?? "").not.toContain("application/vnd.pgrst.object+json");
  });

  it("is the user's row when there is one", async () => {
    const row = { id: me, is_running: true, jira_issue_key: "PROJ-1", start_time: "2026-12-16T09:00:00.000Z" };
    fake.tables.get("active_timer")!.push({ ...row, updated_at: "2026-12-16T09:00:01.000Z" });
    expect(await fetchActiveTimer(me)).toMatchObject(row);
  });
});
