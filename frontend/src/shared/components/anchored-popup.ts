// What the day chooser and the range chooser share: their place against the field they belong
// to, and the ways they close.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

const GAP = 4;
const RIGHT_MARGIN = 8;
const PARKED = { top: -9999, left: -9999 };

export interface Box {
  top: number;
  bottom: number;
  left: number;
}

/**
 * Below the anchor, or above it when the room below is too small and the room above is larger;
 * with `keepRight` shifted left so as to keep 8 px to the window's right edge.
 */
export function placeAgainst(
  anchor: Box,
  popup: { width: number; height: number },
  viewport: { width: number; height: number },
  keepRight: boolean,
): { top: number; left: number } {
  const below = viewport.height - anchor.bottom;
  const above = below < popup.height + GAP && anchor.top > below;
  const top = above ? anchor.top - popup.height - GAP : anchor.bottom + GAP;
  const left = keepRight ? Math.min(anchor.left, viewport.width - popup.width - RIGHT_MARGIN) : anchor.left;
  return { top, left };
}

/**
 * The popup's place, computed once per opening as soon as it has been laid out; until then it
 * is parked off-screen. Closing forgets the place.
 */
export function useAnchoredPlace(
  open: boolean,
  popupRef: RefObject<HTMLElement | null>,
  anchorRef: RefObject<HTMLElement | null>,
  keepRight: boolean,
): { top: number; left: number } {
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const [wasOpen, setWasOpen] = useState(open);
  if (wasOpen !== open) {
    setWasOpen(open);
    if (!open) setPlace(null);
  }

  useLayoutEffect(() => {
    if (!open || place) return;
    const popup = popupRef.current?.getBoundingClientRect();
    const anchor = anchorRef.current?.getBoundingClientRect();
    if (!popup || !anchor || popup.height === 0) return;
    setPlace(placeAgainst(anchor, popup, { width: window.innerWidth, height: window.innerHeight }, keepRight));
  }, [open, place, popupRef, anchorRef, keepRight]);

  return place ?? PARKED;
}

/**
 * While open: a mouse press outside both the popup and its anchor, Escape, or a scroll anywhere
 * (which also takes the focus away) closes the popup.
 */
export function useDismiss(
  open: boolean,
  popupRef: RefObject<HTMLElement | null>,
  anchorRef: RefObject<HTMLElement | null>,
  onClose: () => void,
): void {
  const onCloseRef = useRef(onClose);
  useLayoutEffect(() => {
    onCloseRef.current = onClose;
  });

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (popupRef.current?.contains(target) || anchorRef.current?.contains(target)) return;
      onCloseRef.current();
    };
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === "Escape") onCloseRef.current();
    };
    const onScroll = () => {
      if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
      onCloseRef.current();
    };
    document.addEventListener("mousedown", onMouseDown);
    document.addEventListener("keydown", onKeyDown);
    window.addEventListener("scroll", onScroll, { capture: true, passive: true });
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      document.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("scroll", onScroll, { capture: true });
    };
  }, [open, popupRef, anchorRef]);
}
