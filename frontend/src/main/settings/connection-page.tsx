import Box from "@mui/joy/Box";
import { ConnectionsPanel } from "./connections-panel";

/** The connection view of a window without a Jira connection: Connection Setup alone. */
export default function ConnectionPage() {
  return (
    <Box sx={{ maxWidth: 460, mx: "auto", py: 4, px: 3 }}>
      <ConnectionsPanel onForgotten={() => undefined} />
    </Box>
  );
}
