// A pill just right of the side navigation while the window is offline, with the number of
// changes that wait to be sent, and while the core holds writes for the account that owns them.
import Box from "@mui/joy/Box";
import { createPortal } from "react-dom";
import { useConnectivity } from "../../offline/connectivity";
import { CloudOffIcon } from "../components/icons";

export const heldText = (held: number): string => `${held === 1 ? "1 change" : `${held} changes`} held for its account`;

/** `held` of the `pending` changes wait for their account, not for the network. */
export const offlineBadgeText = (pending: number, held = 0, offline = true): string => {
  const parts = offline ? ["Offline"] : [];
  if (pending - held > 0) parts.push(`${pending - held} pending`);
  if (held > 0) parts.push(heldText(held));
  return parts.join(" · ");
};

export function OfflineBadge() {
  const { isOffline, pendingCount, jiraHeld, jiraPendingCount } = useConnectivity();
  const held = jiraHeld ? jiraPendingCount : 0;
  if (!isOffline && held === 0) return null;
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
      {offlineBadgeText(pendingCount, held, isOffline)}
    </Box>,
    document.body,
  );
}
