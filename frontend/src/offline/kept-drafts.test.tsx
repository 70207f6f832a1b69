import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { UDS_KEYS, udsReady, udsSet } from "../api/uds";
import { FakeCore } from "../test/fake-core";
import { readQueue } from "./draft-queue";
import { takeKeptDraftsIntoQueue, useKeptDraftIntake } from "./kept-drafts";

let core: FakeCore;
beforeEach(async () => {
  await udsReady;
  udsSet(UDS_KEYS.PENDING_DRAFTS, []);
  core = new FakeCore().install();
});

const kept = (id: number, startedAtMs: number) => ({ id, startedAtMs, durationSec: 300, comment: null });

describe("kept drafts", () => {
  it("queues the drafts kept before start and each later one exactly once", async () => {
    core.keptDrafts = [kept(1, 1000)];
    renderHook(() => useKeptDraftIntake());
    await act(() => takeKeptDraftsIntoQueue());
    expect(readQueue().map((e) => e.kind === "create" && e.startedAtMs)).toEqual([1000]);
    // The event and a second delivery of it both arrive; the core hands the draft over once.
    core.keptDrafts = [kept(2, 2000)];
    await act(async () => {
      core.emit("draft-kept", kept(2, 2000));
      core.emit("draft-kept", kept(2, 2000));
      await takeKeptDraftsIntoQueue();
    });
    expect(readQueue().map((e) => e.kind === "create" && e.startedAtMs)).toEqual([1000, 2000]);
    expect(core.keptDrafts).toEqual([]);
  });

  it("keeps going when the core cannot answer", async () => {
    core.handle("take_kept_drafts", () => {
      throw "store unavailable";
    });
    await expect(takeKeptDraftsIntoQueue()).resolves.toBe(0);
    expect(readQueue()).toEqual([]);
  });
});
