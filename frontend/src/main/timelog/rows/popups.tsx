// The shared popups a row opens: its context menu and the day chooser under its date field.
import type { ReactNode, RefObject } from "react";

export interface RowMenuItem {
  label: string;
  icon?: ReactNode;
  onClick: () => void;
  disabled?: boolean;
  variant?: "danger";
}

export function RowMenu(_props: { position: { x: number; y: number }; items: RowMenuItem[]; onClose: () => void }) {
  return null;
}

export function RowDatePopover(_props: {
  open: boolean;
  value: string;
  anchor: RefObject<HTMLElement | null>;
  onClose: () => void;
  onChange: (day: string) => void;
}) {
  return null;
}
