// The user's choice of automatic update checks, kept in local storage. Only the text "false"
// turns them off, so a fresh install checks.

export const AUTO_CHECK_UPDATES_KEY = "auto-check-updates";
/** Fired on the window after the choice changed; its detail is the new flag. */
export const AUTO_CHECK_UPDATES_EVENT = "auto-check-updates-changed";

export function isAutoUpdateCheckEnabled(): boolean {
  try {
    return localStorage.getItem(AUTO_CHECK_UPDATES_KEY) !== "false";
  } catch {
    return true;
  }
}

export function setAutoUpdateCheck(enabled: boolean): void {
  localStorage.setItem(AUTO_CHECK_UPDATES_KEY, enabled ? "true" : "false");
  window.dispatchEvent(new CustomEvent<boolean>(AUTO_CHECK_UPDATES_EVENT, { detail: enabled }));
}
