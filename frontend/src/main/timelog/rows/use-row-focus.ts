// Selection and the click pulse of a row: focus inside it selects its entry, a pulse while it is
// selected brings it into view and puts the cursor in its duration field. A row first drawn
// selected with a pulse (a long list draws a far row once it is picked) acts on that pulse.
import { useCallback, useEffect, useLayoutEffect, useRef } from "react";

export const PULSE_FOCUS_DELAY_MS = 80;

export function useRowFocus({
  id,
  isSelected,
  clickPulse,
  onFocusChange,
  shake,
}: {
  id: string;
  isSelected: boolean;
  clickPulse: number;
  onFocusChange?: (id: string, focused: boolean) => void;
  shake?: (row: HTMLElement) => void;
}) {
  const rowRef = useRef<HTMLDivElement>(null);
  const durationRef = useRef<HTMLInputElement>(null);
  const onFieldFocus = useCallback(() => onFocusChange?.(id, true), [id, onFocusChange]);
  const onFieldBlur = useCallback(() => {
    // Focus moves after this event: look once it has finished.
    setTimeout(() => {
      if (!rowRef.current?.contains(document.activeElement)) onFocusChange?.(id, false);
    }, 0);
  }, [id, onFocusChange]);

  const lastPulse = useRef(0);
  const selected = useRef(isSelected);
  useLayoutEffect(() => {
    selected.current = isSelected;
  });
  useEffect(() => {
    if (clickPulse === lastPulse.current) return;
    lastPulse.current = clickPulse;
    if (!selected.current) return;
    const row = rowRef.current;
    if (!row) return;
    row.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
    shake?.(row);
    const timer = setTimeout(() => {
      durationRef.current?.focus();
      durationRef.current?.select();
    }, PULSE_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [clickPulse, shake]);

  return { rowRef, durationRef, onFieldFocus, onFieldBlur };
}

const SHAKE = [
  { transform: "translateX(0)" },
  { transform: "translateX(-4px)", offset: 0.2 },
  { transform: "translateX(4px)", offset: 0.4 },
  { transform: "translateX(-3px)", offset: 0.6 },
  { transform: "translateX(2px)", offset: 0.8 },
  { transform: "translateX(0)" },
];

export const shakeRow = (row: HTMLElement) => row.animate?.(SHAKE, { duration: 500, easing: "ease-in-out" });
