// What an empty period shows: the offline notice for one never loaded, else a short text.
import Typography from "@mui/joy/Typography";
import { OfflineNotice } from "../../shared/components/offline-notice";

export function EmptyPeriod({ offline }: { offline: boolean }) {
  if (offline) return <OfflineNotice />;
  return (
    <Typography level="body-sm" sx={{ textAlign: "center", py: 4, color: "text.tertiary" }}>
      No entries for this period
    </Typography>
  );
}
