// The state of the core's local issue index at the bottom of the side navigation; a click
// rebuilds the index.
import Box from "@mui/joy/Box";
import Tooltip from "@mui/joy/Tooltip";
import { useEffect, useRef } from "react";
import { useConnectivity } from "../../offline/connectivity";
import { CloudDownloadIcon, CloudIcon, CloudOffIcon } from "../components/icons";
import { heldText } from "./offline-badge";
import { ARC_LENGTH, ARC_PATH, BOX, positionAt, segmentAt, shortCount } from "./sync-ring";

export interface SyncWidgetProps {
  count: number | null;
  isSyncing: boolean;
  /** Not shown; the shell passes it along with the rest of the progress. */
  lastSyncedAt: number | null;
  error: string | null;
  onTrigger: () => void;
  noConnection?: boolean;
}

const PRIMARY = "var(--joy-palette-primary-500)";
const ERROR_COLOUR = "oklch(65% 0.15 25)";

export function syncTooltip({
  count,
  isSyncing,
  error,
  noConnection = false,
}: Pick<SyncWidgetProps, "count" | "isSyncing" | "error" | "noConnection">): string {
  if (noConnection) return "No Jira connection";
  if (error) return "Sync error — click to retry";
  if (isSyncing) return "Indexing Jira issues…";
  if (count === null) return "Loading…";
  if (count > 0) return `${count} issues indexed — click to re-index`;
  return "Not indexed — click to start";
}

/** The segment that travels along the arc, moved on animation frames while it is mounted. */
function MovingSegment() {
  const ref = useRef<SVGPathElement>(null);
  useEffect(() => {
    let frame = 0;
    let first: number | null = null;
    const step = (now: number) => {
      first ??= now;
      const path = ref.current;
      const segment = segmentAt(positionAt(now - first));
      if (path) {
        path.style.visibility = segment ? "visible" : "hidden";
        if (segment) {
          path.setAttribute("stroke-dasharray", `${segment.length} ${ARC_LENGTH + segment.length}`);
          path.setAttribute("stroke-dashoffset", String(-segment.start));
        }
      }
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <path
      ref={ref}
      data-ring="segment"
      d={ARC_PATH}
      stroke={PRIMARY}
      strokeOpacity={0.85}
      strokeWidth={3}
      strokeLinecap="round"
      fill="none"
      style={{ visibility: "hidden" }}
    />
  );
}

function Ring({ count, isSyncing, error }: Pick<SyncWidgetProps, "count" | "isSyncing" | "error">) {
  const arc = { d: ARC_PATH, strokeWidth: 3, strokeLinecap: "round" as const, fill: "none" };
  return (
    <svg aria-hidden width={BOX} height={BOX} viewBox={`0 0 ${BOX} ${BOX}`} style={{ position: "absolute", inset: 0 }}>
      <path data-ring="track" {...arc} stroke={error ? "rgba(249,115,22,0.2)" : "rgba(255,255,255,0.1)"} />
      {isSyncing ? (
        <MovingSegment />
      ) : (
        count !== null && count > 0 && <path data-ring="full" {...arc} stroke={error ? ERROR_COLOUR : PRIMARY} />
      )}
    </svg>
  );
}

function Centre({ count, isSyncing, error }: Pick<SyncWidgetProps, "count" | "isSyncing" | "error">) {
  if (isSyncing) return <CloudDownloadIcon data-centre="syncing" size={13} stroke={PRIMARY} />;
  if (count === null) return null;
  if (error)
    return (
      <Box data-centre="error" component="span" sx={{ fontSize: "12px", fontWeight: 700, color: ERROR_COLOUR }}>
        !
      </Box>
    );
  const indexed = count > 0;
  return (
    <Box data-centre="cloud" sx={{ display: "flex", flexDirection: "column", alignItems: "center", lineHeight: 1 }}>
      <CloudIcon width={13} height={10} size={13} stroke={indexed ? PRIMARY : "rgba(255,255,255,0.3)"} />
      {indexed && (
        <Box
          component="span"
          data-count=""
          sx={{ fontSize: "7px", color: "rgba(255,255,255,0.55)", fontVariantNumeric: "tabular-nums", mt: "1px" }}
        >
          {shortCount(count)}
        </Box>
      )}
    </Box>
  );
}

const boxStyle = {
  position: "relative",
  width: BOX,
  height: BOX,
  borderRadius: "12px",
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  p: 0,
  border: "none",
  background: "transparent",
  color: "inherit",
} as const;

/** The tooltip with the worklog writes the core holds for their account, which are not failing. */
export const withHeldWrites = (title: string, held: number): string =>
  held > 0 ? `${title} · ${heldText(held)}, not sent` : title;

export function SyncWidget({ count, isSyncing, error, onTrigger, noConnection = false }: SyncWidgetProps) {
  const { jiraHeld, jiraPendingCount } = useConnectivity();
  const title = withHeldWrites(syncTooltip({ count, isSyncing, error, noConnection }), jiraHeld ? jiraPendingCount : 0);
  if (noConnection)
    return (
      <Tooltip title={title} placement="right">
        <Box
          component="button"
          type="button"
          aria-disabled="true"
          data-sync-widget="no-connection"
          sx={{ ...boxStyle, opacity: 0.4, cursor: "default" }}
        >
          <CloudOffIcon size={16} stroke="rgba(255,255,255,0.6)" />
        </Box>
      </Tooltip>
    );
  return (
    <Tooltip title={title} placement="right">
      <Box
        component="button"
        type="button"
        data-sync-widget=""
        onClick={onTrigger}
        sx={{
          ...boxStyle,
          cursor: "pointer",
          transition: "background-color 150ms ease",
          "&:hover": { background: "rgba(255,255,255,0.08)" },
        }}
      >
        <Ring count={count} isSyncing={isSyncing} error={error} />
        <Centre count={count} isSyncing={isSyncing} error={error} />
      </Box>
    </Tooltip>
  );
}
