// Client of the framework's updater, process and app plugins: the check for a newer release,
// its download and installation, the restart, and the running version.
import { createChannel, invoke } from "./bridge";

/** The updater's answer to a check that found a newer version for this platform. */
export interface UpdateOffer {
  /** Handle of the offer inside the core; the installation names it. */
  rid?: number;
  currentVersion: string;
  version: string;
  date: string;
  /** The release notes, possibly empty; plain text, never markup. */
  body: string;
  rawJson: unknown;
}

/** A newer release for this platform, or null; rejects on a network, format or server error. */
export const checkForUpdate = () => invoke<UpdateOffer | null>("plugin:updater|check");

/**
 * Downloads and installs the offered package, then restarts the application. The package's
 * signature is checked by the core; a bad one rejects and nothing is installed. Progress is not
 * followed: the plugin's progress channel is opened and its messages dropped.
 */
export async function installUpdateAndRestart(offer: UpdateOffer): Promise<void> {
  const progress = createChannel(() => undefined);
  try {
    await invoke<null>("plugin:updater|download_and_install", { rid: offer.rid ?? null, onEvent: progress.ref });
  } finally {
    progress.close();
  }
  await invoke<null>("plugin:process|restart");
}

export const getAppVersion = () => invoke<string>("plugin:app|version");
