import { Fragment, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

export interface ContextMenuItem {
  label: string;
  /** Drawn 15 × 15 before the label. */
  icon?: ReactNode;
  onClick: () => void;
  disabled?: boolean;
  variant?: "danger";
  /** The menu closes on a click unless this is false. */
  closeOnClick?: boolean;
}

export interface ContextMenuProps {
  /** Viewport pixels, usually the pointer of the right click. */
  position: { x: number; y: number };
  items: ContextMenuItem[];
  onClose: () => void;
}

const STYLE_ID = "ctx-menu-global-styles";
const EDGE_MARGIN = 8;

const MENU_CSS = `
@keyframes ctx-menu-in {
  from { opacity: 0; transform: translateY(-4px) scale(0.96); }
  to { opacity: 1; transform: translateY(0) scale(1); }
}
.ctx-menu-item {
  display: flex; align-items: center; gap: 9px; width: 100%;
  border: 0; margin: 0; padding: 7px 10px; border-radius: 7px;
  background: transparent; color: var(--joy-palette-text-primary);
  font: inherit; font-size: 13px; line-height: 1.3; white-space: nowrap; text-align: left;
  cursor: pointer; transition: background-color 80ms ease, color 80ms ease;
}
.ctx-menu-item:hover:not(:disabled) { background: var(--joy-palette-neutral-plainHoverBg); }
.ctx-menu-item:active:not(:disabled) { background: var(--joy-palette-neutral-plainActiveBg); }
.ctx-menu-item:disabled { opacity: 0.4; cursor: default; }
.ctx-menu-item[data-variant="danger"] { color: var(--joy-palette-danger-plainColor); }
.ctx-menu-item[data-variant="danger"]:hover:not(:disabled) { background: var(--joy-palette-danger-plainHoverBg); }
.ctx-menu-icon {
  display: inline-flex; align-items: center; justify-content: center; flex: none;
  width: 15px; height: 15px; opacity: 0.75;
}
.ctx-menu-icon > svg { width: 15px; height: 15px; }
.ctx-menu-item[data-variant="danger"] .ctx-menu-icon { opacity: 0.85; }
.ctx-menu-separator { height: 1px; margin: 4px 0; background: var(--joy-palette-neutral-outlinedBorder); }
`;

function ensureMenuStyles(): void {
  if (document.getElementById(STYLE_ID)) return;
  const style = document.createElement("style");
  style.id = STYLE_ID;
  style.textContent = MENU_CSS;
  document.head.appendChild(style);
}

/** Where a menu of the given size opens so that it keeps 8 px to every edge of the viewport. */
export function placeMenu(
  point: { x: number; y: number },
  size: { width: number; height: number },
  viewport: { width: number; height: number },
): { x: number; y: number } {
  let { x, y } = point;
  if (x + size.width > viewport.width - EDGE_MARGIN) x -= size.width;
  if (y + size.height > viewport.height - EDGE_MARGIN) y -= size.height;
  return { x: Math.max(EDGE_MARGIN, x), y: Math.max(EDGE_MARGIN, y) };
}

/** A separator goes before a danger item that follows a plain one, never at the top. */
const separatedBefore = (items: ContextMenuItem[], i: number) =>
  i > 0 && items[i].variant === "danger" && items[i - 1].variant !== "danger";

export function ContextMenu({ position, items, onClose }: ContextMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  const [placed, setPlaced] = useState(() =>
    placeMenu(position, { width: 0, height: 0 }, { width: Infinity, height: Infinity }),
  );

  useLayoutEffect(() => {
    onCloseRef.current = onClose;
  });

  useLayoutEffect(() => {
    ensureMenuStyles();
    // The layout size: the entry animation's scale must not shrink what is measured.
    const menu = menuRef.current;
    const size = { width: menu?.offsetWidth ?? 0, height: menu?.offsetHeight ?? 0 };
    setPlaced(placeMenu(position, size, { width: window.innerWidth, height: window.innerHeight }));
  }, [position]);

  useEffect(() => {
    const close = () => onCloseRef.current();
    const onPress = (e: Event) => {
      if (!menuRef.current?.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      close();
    };
    // Attached once the event that opened the menu is over, so that right click does not close it;
    // in the capture phase, so that handlers below that stop the event cannot keep the menu open.
    const timer = window.setTimeout(() => {
      document.addEventListener("mousedown", onPress, true);
      document.addEventListener("touchstart", onPress, true);
      window.addEventListener("scroll", close, true);
      document.addEventListener("keydown", onKey, true);
      window.addEventListener("blur", close);
    }, 0);
    return () => {
      window.clearTimeout(timer);
      document.removeEventListener("mousedown", onPress, true);
      document.removeEventListener("touchstart", onPress, true);
      window.removeEventListener("scroll", close, true);
      document.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", close);
    };
  }, []);

  const choose = (item: ContextMenuItem) => {
    if (item.disabled) return;
    if (item.closeOnClick !== false) onClose();
    item.onClick();
  };

  return createPortal(
    <div
      ref={menuRef}
      role="menu"
      aria-label="Context menu"
      onContextMenu={(e) => e.preventDefault()}
      style={{
        position: "fixed",
        left: placed.x,
        top: placed.y,
        zIndex: 99999,
        minWidth: 200,
        boxSizing: "border-box",
        padding: 4,
        borderRadius: 10,
        background: "var(--joy-palette-background-surface)",
        border: "1px solid var(--joy-palette-neutral-outlinedBorder)",
        boxShadow: "0 1px 2px rgba(0, 0, 0, 0.06), 0 4px 12px rgba(0, 0, 0, 0.1), 0 12px 32px rgba(0, 0, 0, 0.14)",
        userSelect: "none",
        WebkitUserSelect: "none",
        fontFamily: "var(--joy-fontFamily-body, inherit)",
        animation: "ctx-menu-in 110ms cubic-bezier(0.22, 1, 0.36, 1)",
      }}
    >
      {items.map((item, i) => (
        <Fragment key={i}>
          {separatedBefore(items, i) && <div role="separator" className="ctx-menu-separator" />}
          <button
            type="button"
            role="menuitem"
            className="ctx-menu-item"
            data-variant={item.variant}
            disabled={item.disabled}
            onClick={() => choose(item)}
          >
            {item.icon && (
              <span className="ctx-menu-icon" aria-hidden>
                {item.icon}
              </span>
            )}
            {item.label}
          </button>
        </Fragment>
      ))}
    </div>,
    document.body,
  );
}
