// Stand-ins for the sync widget and the offline badge until the indicators land.
import Box from "@mui/joy/Box";
import { useConnectivity } from "../../offline/connectivity";

export interface SyncWidgetProps {
  count: number | null;
  isSyncing: boolean;
  lastSyncedAt: number | null;
  error: string | null;
  onTrigger: () => void;
  noConnection?: boolean;
}

export function SyncWidget({ count, isSyncing, onTrigger, noConnection = false }: SyncWidgetProps) {
  return (
    <Box
      component="button"
      aria-label={
        noConnection ? "No Jira connection" : isSyncing ? "Indexing Jira issues…" : `${count ?? 0} issues indexed`
      }
      onClick={noConnection ? undefined : onTrigger}
      sx={{
        width: 40,
        height: 40,
        borderRadius: "12px",
        border: 0,
        bgcolor: "transparent",
        color: "#fff",
        opacity: noConnection ? 0.4 : 1,
      }}
    >
      ☁
    </Box>
  );
}

export function OfflineBadge() {
  const { isOffline, pendingCount } = useConnectivity();
  if (!isOffline) return null;
  return (
    <Box
      data-testid="offline-badge"
      sx={{ position: "fixed", left: 80, bottom: 12, zIndex: 1300, pointerEvents: "none" }}
    >
      {pendingCount > 0 ? `Offline · ${pendingCount} pending` : "Offline"}
    </Box>
  );
}
