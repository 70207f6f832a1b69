// Drafts the core kept for timers stopped without an issue where no page could take them (tray
// stop, quit). The core hands each over once; the main window queues them for the backend.
import { useEffect } from "react";
import { takeKeptDrafts } from "../api/commands";
import { listenWhileMounted } from "../api/events";
import { udsReady } from "../api/uds";
import { enqueueCreate } from "./draft-queue";

let taking: Promise<number> = Promise.resolve(0);

/**
 * Takes every kept draft into the queue; resolves with how many came. Takes run one after the
 * other, and the event's own payload is not queued: the take answers it, so none is queued twice.
 */
export function takeKeptDraftsIntoQueue(): Promise<number> {
  taking = taking.then(async () => {
    await udsReady;
    try {
      const kept = await takeKeptDrafts();
      for (const d of kept)
        enqueueCreate({ startedAtMs: d.startedAtMs, durationSec: d.durationSec, comment: d.comment ?? null });
      return kept.length;
    } catch (err) {
      console.warn("[drafts] kept drafts not taken:", err instanceof Error ? err.message : String(err));
      return 0;
    }
  });
  return taking;
}

/** At mount (once the queue is read) and on every "draft-kept" while mounted. */
export function useKeptDraftIntake(): void {
  useEffect(() => {
    void takeKeptDraftsIntoQueue();
    return listenWhileMounted("draft-kept", () => void takeKeptDraftsIntoQueue());
  }, []);
}
