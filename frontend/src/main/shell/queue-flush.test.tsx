import { renderHook, screen, waitFor } from "@testing-library/react";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { UDS_KEYS, udsSet } from "../../api/uds";
import { enqueueCreate, mergeDrafts, readQueue, readSetAsideDrafts, resetFlushedIds } from "../../offline/draft-queue";
import type { FakeBackend } from "../../test/fake-backend";
import { queryWrapper } from "../../test/query-wrapper";
import { startViewWorld, type ViewWorld } from "../../test/view-world";
import { useQueueFlush } from "./use-queue-flush";

let world: ViewWorld;
let fake: FakeBackend;
beforeAll(async () => {
  world = await startViewWorld();
  fake = world.backend;
});
afterAll(() => world.stop());
beforeEach(() => {
  udsSet(UDS_KEYS.PENDING_DRAFTS, []);
  udsSet(UDS_KEYS.DRAFTS_SET_ASIDE, []);
  udsSet(UDS_KEYS.CONFIG_QUEUE, null);
  resetFlushedIds();
  fake.rows("draft_worklogs").length = 0;
  fake.refuseRow = null;
});

const at = (hour: number) => new Date(2026, 0, 5, hour, 0).getTime();

describe("a queued draft the account backend refuses for good", () => {
  it("is set aside with a notice naming it, and the drafts behind it are sent", async () => {
    // The backend's checks refuse a draft of more than a day.
    fake.refuseRow = (table, row) => table === "draft_worklogs" && Number(row.duration_sec) > 86_400;
    enqueueCreate({ startedAtMs: at(9), durationSec: 90_000, comment: "too long" });
    enqueueCreate({ startedAtMs: at(11), durationSec: 1_800, comment: "fine" });

    renderHook(() => useQueueFlush(), { wrapper: queryWrapper().wrapper });

    await waitFor(() => expect(fake.rows("draft_worklogs").map((r) => r.comment)).toEqual(["fine"]));
    expect(
      await screen.findByText(
        'The draft of 05/01/2026 09:00 (25h 0m) was refused by the account backend and kept aside: new row for relation "draft_worklogs" violates a check',
      ),
    ).toBeTruthy();
    expect(readQueue()).toEqual([]);
    // Kept, and still shown among the drafts.
    expect(readSetAsideDrafts().map((k) => k.entry.kind === "create" && k.entry.comment)).toEqual(["too long"]);
    expect(mergeDrafts([]).map((m) => [m.draft.comment, m.syncState])).toEqual([["too long", "pending_create"]]);
  });
});
