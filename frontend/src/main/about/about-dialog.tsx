// The About dialog: the logo, the version (asked for on every opening) and the product's site.
import Link from "@mui/joy/Link";
import Modal from "@mui/joy/Modal";
import ModalClose from "@mui/joy/ModalClose";
import ModalDialog from "@mui/joy/ModalDialog";
import Stack from "@mui/joy/Stack";
import Typography from "@mui/joy/Typography";
import type { MouseEvent } from "react";
import { openUrl } from "../../api/commands";
import { useAppVersion } from "../../hooks/use-app-version";
import { QuilloLogoFull } from "../../shared/components/logo";
import { PRODUCT_SITE_LABEL, PRODUCT_SITE_URL } from "./site";

export interface AboutDialogProps {
  open: boolean;
  onClose: () => void;
}

// The page never opens a browsing context of its own: the core hands the address to the
// desktop's browser.
function openSite(event: MouseEvent) {
  event.preventDefault();
  void openUrl(PRODUCT_SITE_URL).catch((err: unknown) => console.error("[about]", String(err)));
}

function AboutContent() {
  const version = useAppVersion();
  return (
    <Stack spacing={2.5} alignItems="center" sx={{ textAlign: "center" }}>
      <QuilloLogoFull height={48} />
      <Typography level="body-md" sx={{ color: "primary.plainColor", fontWeight: 600 }}>
        Version {version.data || "…"}
      </Typography>
      <Typography level="body-sm" sx={{ color: "text.secondary" }}>
        Time tracker for Jira Cloud
      </Typography>
      <Link href={PRODUCT_SITE_URL} onClick={openSite} level="body-sm">
        {PRODUCT_SITE_LABEL}
      </Link>
    </Stack>
  );
}

export function AboutDialog({ open, onClose }: AboutDialogProps) {
  return (
    <Modal open={open} onClose={onClose}>
      <ModalDialog
        aria-label="About Quillo"
        sx={{ minWidth: 320, maxWidth: 380, width: "100%", p: 4, borderRadius: "lg", alignItems: "center" }}
      >
        <ModalClose aria-label="Close" />
        {open && <AboutContent />}
      </ModalDialog>
    </Modal>
  );
}

export default AboutDialog;
