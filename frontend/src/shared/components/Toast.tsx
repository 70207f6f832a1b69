import CircularProgress from "@mui/joy/CircularProgress";
import Snackbar from "@mui/joy/Snackbar";
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

export type ToastColor = "success" | "neutral" | "warning" | "danger";

export const TOAST_DURATION_MS = 1800;

interface ToastApi {
  showToast: (message: string, color?: ToastColor) => void;
}

const ToastContext = createContext<ToastApi | null>(null);

function Sign({ color }: { color: ToastColor }) {
  if (color === "success") return <span aria-hidden>✓</span>;
  if (color === "neutral")
    return (
      <CircularProgress
        size="sm"
        color="primary"
        sx={{
          "--CircularProgress-size": "14px",
          "--CircularProgress-trackThickness": "2px",
          "--CircularProgress-progressThickness": "2px",
        }}
      />
    );
  return <span aria-hidden>⚠</span>;
}

/** One notice at a time per window; a second call replaces the first. */
export function ToastProvider({ children }: { children: ReactNode }) {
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
          color={state.color}
          variant="soft"
          size="sm"
          autoHideDuration={TOAST_DURATION_MS}
          onClose={close}
          anchorOrigin={{ vertical: "bottom", horizontal: "center" }}
          startDecorator={<Sign color={state.color} />}
          sx={{ zIndex: 9999, fontSize: "12px", borderRadius: "lg", boxShadow: "sm" }}
        >
          {state.message}
        </Snackbar>,
        // Above everything else in the window, whatever the tree around the provider does.
        document.body,
      )}
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error("useToast must be used inside <ToastProvider>");
  return api;
}
