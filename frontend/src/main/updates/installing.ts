// One installation of an update at a time per window: the offer notice and the settings screen
// both go through installUpdateOnce, so a second click anywhere cannot start a second download
// and installer while the first runs.
import { useSyncExternalStore } from "react";
import { installUpdateAndRestart, type UpdateOffer } from "../../api/updater";

let installing = false;
const listeners = new Set<() => void>();

function setInstalling(value: boolean): void {
  installing = value;
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function isUpdateInstalling(): boolean {
  return installing;
}

/** Whether an installation runs in this window, following it as it starts and ends. */
export function useUpdateInstalling(): boolean {
  return useSyncExternalStore(subscribe, isUpdateInstalling);
}

/**
 * Downloads and installs the offer, then restarts. Answers false at once, without calling the
 * core, while another installation runs; rejects with the failure of this one. The flag is
 * taken before the first wait, so two calls in the same tick cannot both start.
 */
export async function installUpdateOnce(offer: UpdateOffer): Promise<boolean> {
  if (installing) return false;
  setInstalling(true);
  try {
    await installUpdateAndRestart(offer);
    return true;
  } finally {
    setInstalling(false);
  }
}
