// Two small soft notices at the bottom right: an error (danger) and a success, each hidden after
// its time or when closed.
import Alert from "@mui/joy/Alert";
import Box from "@mui/joy/Box";
import IconButton from "@mui/joy/IconButton";
import { useEffect } from "react";

function Notice({
  text,
  color,
  hideAfterMs,
  onClose,
}: {
  text: string | null;
  color: "danger" | "success";
  hideAfterMs: number;
  onClose: () => void;
}) {
  useEffect(() => {
    if (text === null) return;
    const timer = setTimeout(onClose, hideAfterMs);
    return () => clearTimeout(timer);
  }, [text, hideAfterMs, onClose]);
  if (text === null) return null;
  return (
    <Alert
      role={color === "danger" ? "alert" : "status"}
      color={color}
      variant="soft"
      size="sm"
      endDecorator={
        <IconButton size="sm" variant="plain" color={color} aria-label="Close" onClick={onClose}>
          ×
        </IconButton>
      }
      sx={{ maxWidth: 340, boxShadow: "sm" }}
    >
      {text}
    </Alert>
  );
}

export function Notices(props: {
  errorText: string | null;
  noticeText: string | null;
  onCloseError: () => void;
  onCloseNotice: () => void;
  hideAfterMs: number;
}) {
  return (
    <Box
      sx={{ position: "fixed", right: 16, bottom: 16, zIndex: 1300, display: "flex", flexDirection: "column", gap: 1 }}
    >
      <Notice text={props.errorText} color="danger" hideAfterMs={props.hideAfterMs} onClose={props.onCloseError} />
      <Notice text={props.noticeText} color="success" hideAfterMs={props.hideAfterMs} onClose={props.onCloseNotice} />
    </Box>
  );
}
