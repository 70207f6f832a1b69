import Box from "@mui/joy/Box";
import { useSettingsInvalidation } from "../hooks/use-settings-invalidation";
import { useKeptDraftIntake } from "../offline/kept-drafts";
import { RootGate } from "./shell/root-gate";

/** The main window's content: the root gate, with the window-wide intake of kept drafts. */
export function MainRoot() {
  useKeptDraftIntake();
  useSettingsInvalidation("main");
  return (
    <Box data-testid="main-root" sx={{ height: "100%", bgcolor: "background.body" }}>
      <RootGate />
    </Box>
  );
}
