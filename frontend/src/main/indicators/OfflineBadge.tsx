// A pill just right of the side navigation while the window is offline, with the number of
// changes that wait to be sent.
import Box from "@mui/joy/Box";
import { createPortal } from "react-dom";
import { useConnectivity } from "../../offline/connectivity";
import { CloudOffIcon } from "../components/icons";

export const offlineBadgeText = (pending: number): string => (pending > 0 ? `Offline · ${pending} pending` : "Offline");

export function OfflineBadge() {
  const { isOffline, pendingCount } = useConnectivity();
  if (!isOffline) return null;
  return createPortal(
    <Box
      role="status"
      data-offline-badge=""
      sx={{
        position: "fixed",
        left: 80,
        bottom: 12,
        zIndex: 1300,
        display: "inline-flex",
        alignItems: "center",
        gap: 0.75,
        px: 1.25,
        py: 0.5,
        borderRadius: "999px",
        bgcolor: "background.surface",
        border: "1px solid",
        borderColor: "neutral.outlinedBorder",
        boxShadow: "sm",
        opacity: 0.9,
        color: "text.secondary",
        fontSize: "xs",
        fontWeight: 600,
        pointerEvents: "none",
        userSelect: "none",
        animation: "tt-fadein 0.2s ease",
      }}
    >
      <CloudOffIcon size={13} />
      {offlineBadgeText(pendingCount)}
    </Box>,
    document.body,
  );
}
