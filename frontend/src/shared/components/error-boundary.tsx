import { Component, type ErrorInfo, type ReactNode } from "react";
import { LogoMark } from "./logo";

const v = (name: string, fallback: string) => `var(--joy-palette-${name}, ${fallback})`;
const COLOURS = {
  body: v("background-body", "#f5f5f5"),
  text: v("text-primary", "#1c1c1e"),
  primary: v("primary-500", "#0b6bcb"),
  muted: v("text-tertiary", "#72767c"),
  danger: v("danger-plainColor", "#c41c1c"),
};

interface Props {
  children: ReactNode;
  compact?: boolean;
  /** Where a render error is reported; the page that runs a crash client passes its reporter. */
  report?: (error: unknown, componentStack: string) => void;
}

const reload = () => window.location.reload();

function FullFallback({ error }: { error: Error }) {
  const details = error.stack ? `${error.message}\n\n${error.stack}` : error.message;
  return (
    <div
      role="alert"
      style={{
        height: "100%",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 12,
        background: COLOURS.body,
        color: COLOURS.text,
        textAlign: "center",
        padding: 24,
        boxSizing: "border-box",
      }}
    >
      <LogoMark size={48} />
      <div style={{ fontSize: 20, fontWeight: 700 }}>Something went wrong</div>
      <div style={{ fontSize: 13, color: COLOURS.muted, maxWidth: 280 }}>
        The app ran into an unexpected error.
        <br />
        Reloading will safely restart it.
      </div>
      <button
        type="button"
        onClick={reload}
        className="quillo-reload"
        style={{
          background: COLOURS.primary,
          color: "#fff",
          border: "none",
          borderRadius: 8,
          padding: "8px 16px",
          fontSize: 13,
          cursor: "pointer",
        }}
      >
        Reload App
      </button>
      <style>{`.quillo-reload{transition:opacity 120ms ease,transform 80ms ease}.quillo-reload:hover{opacity:.88}.quillo-reload:active{transform:scale(.97)}`}</style>
      <details style={{ maxWidth: 420, width: "100%", fontSize: 12 }}>
        <summary style={{ cursor: "pointer", color: COLOURS.muted }}>Show error details</summary>
        <pre
          style={{
            maxHeight: 160,
            overflow: "auto",
            fontFamily: "monospace",
            color: COLOURS.danger,
            textAlign: "left",
            whiteSpace: "pre-wrap",
            userSelect: "text",
          }}
        >
          {details}
        </pre>
      </details>
    </div>
  );
}

function CompactFallback({ error }: { error: Error }) {
  return (
    <div
      role="alert"
      style={{
        height: "100%",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 8,
        color: COLOURS.text,
        textAlign: "center",
        padding: 16,
        boxSizing: "border-box",
      }}
    >
      <LogoMark size={28} />
      <div style={{ fontSize: 12, fontWeight: 600 }}>Something went wrong</div>
      <div style={{ fontSize: 11, color: COLOURS.muted }}>{error.message || "An unexpected error occurred."}</div>
      <button type="button" onClick={reload} style={{ fontSize: 11, cursor: "pointer" }}>
        Reload
      </button>
    </div>
  );
}

/** Replaces its tree by a fallback on a render error, until the page reloads. */
export class ErrorBoundary extends Component<Props, { error: Error | null }> {
  override state: { error: Error | null } = { error: null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    const componentStack = info.componentStack ?? "";
    console.error("[ErrorBoundary] Unhandled render error:", error);
    console.error("[ErrorBoundary] Component stack:", componentStack);
    this.props.report?.(error, componentStack);
  }

  override render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return this.props.compact ? <CompactFallback error={error} /> : <FullFallback error={error} />;
  }
}
