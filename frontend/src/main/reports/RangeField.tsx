import type { RefObject } from "react";

export function RangeField(_props: {
  anchorRef: RefObject<HTMLElement | null>;
  open: boolean;
  start: string;
  end: string;
  onChange: (start: string, end: string) => void;
  onClose: () => void;
}) {
  return null;
}
