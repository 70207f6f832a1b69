// The page-transition keyframes that every view switcher of the main window plays: the shell's
// views slide vertically, the settings sections too, and the connection views and the profile
// card's view and editor horizontally. All move 14 px; under the reduced-motion preference they
// only fade.

export const TRANSITION_MS = 240;
/** When a switcher's views return to idle: a little after their animation ends. */
export const SETTLE_MS = TRANSITION_MS + 20;
const CURVE = "cubic-bezier(0.25,1,0.5,1)";

const KEYFRAMES_ID = "page-transition-keyframes";
const KEYFRAMES = `
@keyframes pt-enter-up { from { opacity: 0; transform: translateY(14px); } to { opacity: 1; transform: none; } }
@keyframes pt-enter-down { from { opacity: 0; transform: translateY(-14px); } to { opacity: 1; transform: none; } }
@keyframes pt-exit-up { from { opacity: 1; transform: none; } to { opacity: 0; transform: translateY(-14px); } }
@keyframes pt-exit-down { from { opacity: 1; transform: none; } to { opacity: 0; transform: translateY(14px); } }
@keyframes pt-enter-left { from { opacity: 0; transform: translateX(14px); } to { opacity: 1; transform: none; } }
@keyframes pt-enter-right { from { opacity: 0; transform: translateX(-14px); } to { opacity: 1; transform: none; } }
@keyframes pt-exit-left { from { opacity: 1; transform: none; } to { opacity: 0; transform: translateX(-14px); } }
@keyframes pt-exit-right { from { opacity: 1; transform: none; } to { opacity: 0; transform: translateX(14px); } }
@media (prefers-reduced-motion: reduce) {
  @keyframes pt-enter-up { from { opacity: 0; } to { opacity: 1; } }
  @keyframes pt-enter-down { from { opacity: 0; } to { opacity: 1; } }
  @keyframes pt-exit-up { from { opacity: 1; } to { opacity: 0; } }
  @keyframes pt-exit-down { from { opacity: 1; } to { opacity: 0; } }
  @keyframes pt-enter-left { from { opacity: 0; } to { opacity: 1; } }
  @keyframes pt-enter-right { from { opacity: 0; } to { opacity: 1; } }
  @keyframes pt-exit-left { from { opacity: 1; } to { opacity: 0; } }
  @keyframes pt-exit-right { from { opacity: 1; } to { opacity: 0; } }
}`;

/** Adds the keyframes to the document head, once, the first time a switcher renders. */
export function ensurePageTransitions(): void {
  if (document.getElementById(KEYFRAMES_ID)) return;
  const style = document.createElement("style");
  style.id = KEYFRAMES_ID;
  style.textContent = KEYFRAMES;
  document.head.appendChild(style);
}

/**
 * The way a change of view travels: "down" to a view later in the order, "up" to an earlier one,
 * "left" deeper into a horizontal stack, "right" back out of it.
 */
export type SlideDirection = "up" | "down" | "left" | "right";

/** The content moves against the travel: going down, the new view rises from below. */
const FRAMES: Record<SlideDirection, string> = { down: "up", up: "down", left: "left", right: "right" };

/**
 * The CSS animation of a view entering or leaving in a direction; `fill` "both" holds the first
 * frame before it starts as well as the last one after it ends.
 */
export function slideAnimation(
  phase: "entering" | "exiting",
  direction: SlideDirection,
  fill: "both" | "forwards" = "both",
): string {
  return `pt-${phase === "entering" ? "enter" : "exit"}-${FRAMES[direction]} ${TRANSITION_MS}ms ${CURVE} ${fill}`;
}
