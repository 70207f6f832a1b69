// The running time as both windows write it, in the format chosen in the settings.

const pad2 = (n: number) => String(n).padStart(2, "0");

/** The running seconds as text; hours are never cut (100 hours read "100"). */
export function formatElapsed(seconds: number, format: string): string {
  const total = Math.max(0, Math.floor(seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  switch (format) {
    case "hh:mm":
      return `${pad2(h)}:${pad2(m)}`;
    case "hm_long":
      return `${h}h ${pad2(m)}m ${pad2(s)}s`;
    case "h_long":
      return `${h}h ${pad2(m)}m`;
    default:
      return `${pad2(h)}:${pad2(m)}:${pad2(s)}`;
  }
}
