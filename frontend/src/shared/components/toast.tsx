import Snackbar from "@mui/joy/Snackbar";
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

export type ToastColor = "success" | "neutral" | "warning" | "danger";

export const TOAST_DURATION_MS = 1800;

interface ToastApi {
  showToast: (message: string, color?: ToastColor) => void;
}

const ToastContext = createContext<ToastApi | null>(null);

/** A notice tells what happened, so no sign moves: a spinning ring would read as work still running. */
function Sign({ color }: { color: ToastColor }) {
  if (color === "success") return <span aria-hidden>✓</span>;
  if (color === "neutral") return <span aria-hidden>ℹ</span>;
  return <span aria-hidden>⚠</span>;
}

const NOTICE_LOOK = {
  variant: "soft",
  size: "sm",
  anchorOrigin: { vertical: "bottom", horizontal: "center" },
  sx: { zIndex: 9999, fontSize: "12px", borderRadius: "lg", boxShadow: "sm" },
} as const;

/** How long after the window's start the notice's look is put in place. */
export const NOTICE_PREPARE_MS = 1000;

type PrepareStep = "waiting" | "open" | "closing" | "done";
const NEXT_STEP: Partial<Record<PrepareStep, PrepareStep>> = { waiting: "open", open: "closing", closing: "done" };

/**
 * The notice's style rules, its animations among them, are written into the document the first
 * time a notice opens and the first time one closes. A new animation makes the browser restyle the
 * whole document, which on a big page (a year's report) is tens of milliseconds each time, in the
 * middle of what the user does next. So, soon after the window starts, while its page is small, a
 * notice opens and closes once in an element that is not part of the document: nothing is shown,
 * and the rules are there when the first real notice needs them.
 */
function PreparedLook() {
  const [step, setStep] = useState<PrepareStep>("waiting");
  const [box] = useState(() => document.createElement("div"));
  useEffect(() => {
    const next = NEXT_STEP[step];
    if (!next) return;
    const timer = setTimeout(() => setStep(next), step === "waiting" ? NOTICE_PREPARE_MS : 0);
    return () => clearTimeout(timer);
  }, [step]);
  if (step === "waiting" || step === "done") return null;
  return createPortal(
    <Snackbar
      {...NOTICE_LOOK}
      open={step === "open"}
      color="success"
      startDecorator={<Sign color="success" />}
      aria-hidden
    >
      {""}
    </Snackbar>,
    box,
  );
}

/** How much of its height a lifted notice rises by (the library's own rise is all of it). */
const LIFTED_RISE = 0.2;

/**
 * One notice at a time per window; a second call replaces the first. `bottomInset` (px) lifts the
 * notice above what the window keeps at its bottom edge (the popover's footer). A lifted notice
 * rises by a fifth of its height rather than all of it, so that it never passes over that edge
 * while it comes in or goes.
 */
export function ToastProvider({ children, bottomInset }: { children: ReactNode; bottomInset?: number }) {
  const [state, setState] = useState<{ open: boolean; color: ToastColor; message: string; serial: number }>({
    open: false,
    color: "success",
    message: "",
    serial: 0,
  });

  const showToast = useCallback((message: string, color: ToastColor = "success") => {
    setState((s) => ({ open: true, color, message, serial: s.serial + 1 }));
  }, []);
  const close = useCallback(() => setState((s) => ({ ...s, open: false })), []);
  const api = useMemo(() => ({ showToast }), [showToast]);

  return (
    <ToastContext.Provider value={api}>
      {children}
      {createPortal(
        <Snackbar
          // A new notice restarts the 1800 ms.
          key={state.serial}
          open={state.open}
          {...NOTICE_LOOK}
          sx={
            bottomInset === undefined
              ? NOTICE_LOOK.sx
              : { ...NOTICE_LOOK.sx, "--Snackbar-inset": `${bottomInset}px`, "--_Snackbar-anchorBottom": LIFTED_RISE }
          }
          color={state.color}
          autoHideDuration={TOAST_DURATION_MS}
          onClose={close}
          startDecorator={<Sign color={state.color} />}
        >
          {state.message}
        </Snackbar>,
        // Above everything else in the window, whatever the tree around the provider does.
        document.body,
      )}
      <PreparedLook />
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error("useToast must be used inside <ToastProvider>");
  return api;
}
