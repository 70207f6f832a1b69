// What a period shows around its rows: the custom range's picker and the empty or offline text.
import Typography from "@mui/joy/Typography";
import type { RefObject } from "react";
import { OfflineNotice } from "../../shared/components/OfflineNotice";

export function RangePicker(_props: {
  open: boolean;
  anchor: RefObject<HTMLElement | null>;
  start: string;
  end: string;
  onClose: () => void;
  onChange: (start: string, end: string) => void;
}) {
  return null;
}

export function EmptyPeriod({ offline }: { offline: boolean }) {
  if (offline) return <OfflineNotice />;
  return (
    <Typography level="body-sm" sx={{ textAlign: "center", py: 4, color: "text.tertiary" }}>
      No entries for this period
    </Typography>
  );
}
