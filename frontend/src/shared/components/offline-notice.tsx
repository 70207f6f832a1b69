import { CloudOffIcon } from "./icons";

const DEFAULT_MESSAGE = "This period hasn't been loaded yet — reconnect to view it.";

/** Shown in place of a period that was never loaded while the window is offline. */
export function OfflineNotice({ message = DEFAULT_MESSAGE }: { message?: string }) {
  return (
    <div
      role="status"
      style={{
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        gap: 6,
        margin: "0 auto",
        padding: "24px 0",
        textAlign: "center",
        opacity: 0.7,
        color: "var(--joy-palette-text-secondary)",
      }}
    >
      <CloudOffIcon size={28} />
      <strong style={{ fontSize: 14, color: "var(--joy-palette-text-primary)" }}>You&apos;re offline</strong>
      <span style={{ fontSize: 13, maxWidth: 280 }}>{message}</span>
    </div>
  );
}
