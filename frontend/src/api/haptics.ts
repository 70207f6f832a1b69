import { hapticFeedback } from "./commands";

export type HapticPattern = "alignment" | "levelChange" | "generic";

/** Asks the core for haptic feedback; nothing is waited for and a failure is of no concern. */
export function triggerHaptic(pattern: HapticPattern = "alignment"): void {
  hapticFeedback(pattern).catch(() => undefined);
}
