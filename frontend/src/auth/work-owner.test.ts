// Which account the work kept on this computer belongs to.
import { beforeEach, describe, expect, it } from "vitest";
import { UDS_KEYS, udsDelete, udsGet, udsSet } from "../api/uds";
import { claimLocalWork, type WorkOwner } from "./work-owner";

const A: WorkOwner = { userId: "u-a", email: "a@acme.test" };
const B = { id: "u-b", email: "b@acme.test" };

describe("claiming the local work", () => {
  beforeEach(() => udsDelete(UDS_KEYS.WORK_OWNER));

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
  });
});
