import Box from "@mui/joy/Box";
import { useConfigChangedInvalidation } from "../hooks/use-config-changed";
import { LogoMark } from "../shared/components/Logo";

/** The popover's content until the tray popover view takes its place. */
export function PopoverRoot() {
  useConfigChangedInvalidation("popover");
  return (
    <Box
      data-testid="popover-root"
      sx={{
        height: "100%",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        bgcolor: "background.body",
      }}
    >
      <LogoMark size={28} />
    </Box>
  );
}
