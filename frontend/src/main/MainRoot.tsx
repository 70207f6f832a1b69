import Box from "@mui/joy/Box";
import { useConfigChangedInvalidation } from "../hooks/use-config-changed";
import { useKeptDraftIntake } from "../offline/kept-drafts";
import { QuilloLogoFull } from "../shared/components/Logo";
import { UpdateSnackbar, useUpdateChecker } from "./updates";

/** The main window's content until the application shell takes its place. */
export function MainRoot() {
  useKeptDraftIntake();
  useConfigChangedInvalidation("main");
  const updates = useUpdateChecker();
  return (
    <Box
      data-testid="main-root"
      sx={{
        height: "100%",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        bgcolor: "background.body",
      }}
    >
      <QuilloLogoFull height={48} animated />
      <UpdateSnackbar {...updates} />
    </Box>
  );
}
