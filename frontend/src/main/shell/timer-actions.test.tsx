import { useEffect } from "react";
import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { UDS_KEYS, udsReady, udsSet } from "../../api/uds";
import { readQueue } from "../../offline/draft-queue";
import { useToast } from "../../shared/components/toast";
import { queryWrapper } from "../../test/query-wrapper";
import { storeStoppedDraft } from "./timer-actions";

// The first render of a file loads the component library; a loaded machine takes seconds for it.

const createDraft = vi.hoisted(() => vi.fn());
vi.mock("../../offline/drafts-api", () => ({ createDraft, listDrafts: async () => [] }));

const DRAFT = { startedAtMs: Date.UTC(2026, 0, 5, 9), durationSec: 1500, comment: "notes" };

const tap = {} as { toast: ReturnType<typeof useToast>["showToast"] };
function ToastTap() {
  const { showToast } = useToast();
  useEffect(() => {
    tap.toast = showToast;
  });
  return null;
}

beforeEach(async () => {
  await udsReady;
  udsSet(UDS_KEYS.PENDING_DRAFTS, []);
  createDraft.mockReset();
  render(<ToastTap />, { wrapper: queryWrapper().wrapper });
});

describe("the draft of a stopped ticketless timer", () => {
  it.each([
    ["reaches the backend when it answers", () => createDraft.mockResolvedValue({ id: "7" }), 0, "Draft saved"],
    [
      "is queued when the backend cannot be reached",
      () => createDraft.mockRejectedValue(new TypeError("Failed to fetch")),
      1,
      "Draft saved",
    ],
    [
      "is queued, with a warning, when the backend refuses it",
      () => createDraft.mockRejectedValue({ message: "permission denied for table draft_worklogs" }),
      1,
      "Couldn't save 25m draft — permission denied for table draft_worklogs; it is kept and sent again later",
    ],
  ])("%s", async (_name, arrange, queued, notice) => {
    arrange();
    await act(() => storeStoppedDraft(DRAFT, false, tap.toast));
    expect(readQueue()).toHaveLength(queued);
    if (queued) expect(readQueue()[0]).toMatchObject({ kind: "create", ...DRAFT });
    expect(await screen.findByText(notice)).toBeTruthy();
  });

  it("goes straight to the queue while offline", async () => {
    await act(() => storeStoppedDraft(DRAFT, true, tap.toast));
    expect(createDraft).not.toHaveBeenCalled();
    expect(readQueue()).toHaveLength(1);
  });
});
