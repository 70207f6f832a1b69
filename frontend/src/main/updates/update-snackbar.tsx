import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import Snackbar from "@mui/joy/Snackbar";
import Typography from "@mui/joy/Typography";
import { useState } from "react";
import { LoadingButton } from "../../shared/components/loading-button";
import type { UpdateNoticeProps } from "./use-update-checker";

/**
 * The offer of a newer version, bottom right, until the user chooses. The release notes come
 * from the update server and are shown as plain text with their line breaks.
 */
export function UpdateSnackbar({ offer, installing, onLater, onInstall }: UpdateNoticeProps) {
  // The notice slides out after the offer is gone; it keeps showing what it offered meanwhile.
  const [lastOffer, setLastOffer] = useState(offer);
  if (offer !== null && offer !== lastOffer) setLastOffer(offer);
  const shown = offer ?? lastOffer;
  const notes = shown?.body ?? "";
  return (
    <Snackbar
      open={offer !== null}
      variant="soft"
      color="primary"
      anchorOrigin={{ vertical: "bottom", horizontal: "right" }}
      role="region"
      aria-label="Update available"
      data-testid="update-snackbar"
      sx={{ maxWidth: 360, flexDirection: "column", alignItems: "stretch", gap: 1 }}
    >
      <Typography level="title-sm" color="primary">
        {`Update available — v${shown?.version ?? ""}`}
      </Typography>
      {notes !== "" && (
        <Typography
          level="body-xs"
          data-testid="update-notes"
          sx={{ whiteSpace: "pre-wrap", maxHeight: 80, overflowY: "auto", overflowWrap: "anywhere" }}
        >
          {notes}
        </Typography>
      )}
      <Box sx={{ display: "flex", justifyContent: "flex-end", gap: 1 }}>
        <Button variant="plain" color="neutral" size="sm" disabled={installing} onClick={onLater}>
          Later
        </Button>
        <LoadingButton variant="solid" color="primary" size="sm" loading={installing} onClick={onInstall}>
          Install &amp; restart
        </LoadingButton>
      </Box>
    </Snackbar>
  );
}
