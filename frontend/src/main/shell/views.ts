export const VIEW_ORDER = ["timelog", "reports", "calendar", "goals", "settings", "connection"] as const;
export type ViewId = (typeof VIEW_ORDER)[number];

/** The views a `main-window:navigate` payload may open. */
export const NAVIGABLE: ReadonlySet<string> = new Set(["timelog", "reports", "goals", "settings"]);

export const EASE_OUT = "cubic-bezier(0.16, 1, 0.3, 1)";
