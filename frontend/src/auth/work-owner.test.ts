// Which account the work kept on this computer belongs to.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { holdPendingWrites } from "../api/commands";
import { UDS_KEYS, udsDelete, udsGet, udsSet } from "../api/uds";
import { claimLocalWork, type WorkOwner } from "./work-owner";

vi.mock("../api/commands", async (original) => ({
  ...(await original<typeof import("../api/commands")>()),
  holdPendingWrites: vi.fn(() => Promise.resolve(null)),
}));

const A: WorkOwner = { userId: "u-a", email: "a@acme.test" };
const B = { id: "u-b", email: "b@acme.test" };

describe("claiming the local work", () => {
  beforeEach(() => {
    udsDelete(UDS_KEYS.WORK_OWNER);
    vi.mocked(holdPendingWrites).mockClear();
  });

  it.each<[string, boolean, WorkOwner | null, { id: string; email?: string | null }, WorkOwner]>([
    ["nobody's work", true, null, B, { userId: "u-b", email: "b@acme.test" }],
    ["its own work", true, A, { id: "u-a", email: "a@acme.test" }, A],
    [
      "its own work, its e-mail learnt since",
      true,
      { userId: "u-a", email: null },
      { id: "u-a", email: "a@acme.test" },
      A,
    ],
    ["another account's work", false, A, B, A],
    ["another account's work, signed in without an e-mail", false, A, { id: "u-b" }, A],
  ])("an account finding %s claims it: %s", (_name, claimed, owner, user, after) => {
    if (owner) udsSet(UDS_KEYS.WORK_OWNER, owner);
    expect(claimLocalWork(user)).toBe(claimed);
    expect(udsGet(UDS_KEYS.WORK_OWNER)).toEqual(after);
    // Only the owner's sign-in releases the writes held for them.
    expect(vi.mocked(holdPendingWrites).mock.calls).toEqual(claimed ? [[false]] : []);
  });
});
