// Where the keys typed next belong when a screen or a step appears: its first empty field, or its
// main action when every field is filled or there is none. A keyboard user's first keys are kept.
import { useEffect, type RefObject } from "react";

const FIELDS = [
  'input:not([type="checkbox"]):not([type="radio"]):not([type="hidden"]):not([disabled])',
  "textarea:not([disabled])",
].join(", ");

/**
 * Focuses the first empty field in `root`, else its enabled main action (the control marked
 * `data-main-action`); answers what it focused.
 */
export function focusFirstEmpty(root: HTMLElement | null): HTMLElement | null {
  if (!root) return null;
  const field = Array.from(root.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>(FIELDS)).find(
    (f) => f.value === "",
  );
  const target = field ?? root.querySelector<HTMLElement>("[data-main-action]:not([disabled])");
  target?.focus();
  return target ?? null;
}

/**
 * Focuses the first empty field (or the main action) in `root` each time `shown` changes: pass
 * what names the view shown, so that a view's own later changes leave the focus where it is.
 */
export function useFocusFirstEmpty(root: RefObject<HTMLElement | null>, shown: unknown): void {
  useEffect(() => {
    focusFirstEmpty(root.current);
  }, [root, shown]);
}
