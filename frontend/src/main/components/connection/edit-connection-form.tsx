// The stored Jira connection: edit and save it (tested first), or forget it here and in the
// account backend. The form reads the stored connection when it opens and again right before a
// save: only the fields typed into are written, the rest (and the rate) as stored then.
import Alert from "@mui/joy/Alert";
import Avatar from "@mui/joy/Avatar";
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import Divider from "@mui/joy/Divider";
import Skeleton from "@mui/joy/Skeleton";
import Stack from "@mui/joy/Stack";
import Typography from "@mui/joy/Typography";
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { forgetConfig, getPendingWritesSummary } from "../../../api/commands";
import { deleteJiraCredentials } from "../../../api/vault";
import { useAuth } from "../../../auth/auth-provider";
import { useCurrentUser } from "../../../hooks/queries";
import { useJiraConfig, useReadJiraConfig } from "../../../hooks/use-jira-config";
import { LoadingButton } from "../../../shared/components/loading-button";
import { useToast } from "../../../shared/components/toast";
import { errorMessage, userErrorText } from "../../../shared/helpers";
import { WarningIcon } from "../icons";
import { connectJira, type JiraCredentialsInput } from "./connect";
import { JiraFields } from "./jira-fields";
import { AtlassianMark } from "./provider-logos";

const EMPTY: JiraCredentialsInput = { email: "", baseUrl: "", token: "" };
const same = (a: JiraCredentialsInput, b: JiraCredentialsInput) =>
  a.email === b.email && a.baseUrl === b.baseUrl && a.token === b.token;
const storedInput = (c: { email: string; baseUrl: string; apiToken: string }): JiraCredentialsInput => ({
  email: c.email,
  baseUrl: c.baseUrl,
  token: c.apiToken,
});

function JiraUserStrip() {
  const { data: me, isLoading } = useCurrentUser();
  return (
    <Box sx={{ display: "flex", alignItems: "center", gap: 1.5, mb: 1 }}>
      <Box sx={{ position: "relative" }}>
        {isLoading ? (
          <Skeleton variant="circular" width={36} height={36} />
        ) : (
          <Avatar size="sm" src={me?.avatarDataUrl ?? undefined} alt={me?.displayName ?? ""}>
            {me?.displayName?.charAt(0).toUpperCase()}
          </Avatar>
        )}
        <Box
          sx={{
            position: "absolute",
            right: -3,
            bottom: -3,
            width: 16,
            height: 16,
            borderRadius: "50%",
            overflow: "hidden",
          }}
        >
          <AtlassianMark />
        </Box>
      </Box>
      {isLoading ? (
        <Skeleton variant="text" width={120} />
      ) : (
        <Typography level="title-sm">{me?.displayName ?? ""}</Typography>
      )}
    </Box>
  );
}

export function EditConnectionForm({ onSaved, onForgotten }: { onSaved: () => void; onForgotten: () => void }) {
  const { user } = useAuth();
  const { showToast } = useToast();
  const queryClient = useQueryClient();
  const [values, setValues] = useState<JiraCredentialsInput>(EMPTY);
  const [snapshot, setSnapshot] = useState<JiraCredentialsInput>(EMPTY);
  const [saving, setSaving] = useState(false);
  const [forgetting, setForgetting] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const dirty = !same(values, snapshot);
  const readConfig = useReadJiraConfig();

  // The fields take the connection as read when the form opened; later reads leave them alone.
  const stored = useJiraConfig(storedInput);
  const [loaded, setLoaded] = useState(false);
  if (!loaded && stored.isFetchedAfterMount && stored.data) {
    setLoaded(true);
    setValues(stored.data);
    setSnapshot(stored.data);
  }
  const readError = stored.isFetchedAfterMount && !stored.data ? stored.error : null;
  useEffect(() => {
    if (readError) console.warn("[connection] the stored connection cannot be read:", errorMessage(readError));
  }, [readError]);

  // Becoming clean clears the error.
  const [wasDirty, setWasDirty] = useState(dirty);
  if (wasDirty !== dirty) {
    setWasDirty(dirty);
    if (!dirty) setError(null);
  }

  const save = async () => {
    if (!dirty || saving) return;
    setSaving(true);
    setError(null);
    try {
      const now = storedInput(await readConfig());
      const typed = (field: keyof JiraCredentialsInput) =>
        values[field] !== snapshot[field] ? values[field] : now[field];
      const input = { email: typed("email"), baseUrl: typed("baseUrl"), token: typed("token") };
      const saved = await connectJira(input, {
        user,
        readConfig,
        onTestFailed: () => showToast("Connection failed — credentials not saved", "danger"),
      });
      setValues(saved);
      setSnapshot(saved);
      window.dispatchEvent(new Event("trigger-reindex"));
      showToast("Connection updated", "success");
      onSaved();
    } catch (err) {
      setError(userErrorText(err));
    } finally {
      setSaving(false);
    }
  };

  // Writes still on their way to Jira are named before anything is forgotten; only a second,
  // explicit consent discards them.
  const [waiting, setWaiting] = useState(0);
  const askToForget = async () => {
    const summary = await getPendingWritesSummary().catch(() => ({ count: 0, failed: 0 }));
    setWaiting(summary.count);
    setConfirmOpen(true);
  };
  const forget = async () => {
    setForgetting(true);
    try {
      await forgetConfig(waiting > 0);
      if (user) await deleteJiraCredentials(user.id);
      queryClient.clear();
      setConfirmOpen(false);
      onForgotten();
    } catch (err) {
      // More writes may have been queued since the question: ask again with the new count.
      const summary = await getPendingWritesSummary().catch(() => null);
      if (summary && summary.count > waiting) setWaiting(summary.count);
      else console.warn("[connection] forgetting the connection failed:", errorMessage(err));
      setError(userErrorText(err));
    } finally {
      setForgetting(false);
    }
  };

  return (
    <Stack spacing={1.5} sx={{ width: "100%" }}>
      <JiraUserStrip />
      <JiraFields values={values} onChange={setValues} tokenPlaceholder={"•".repeat(16)} focusFirstEmpty={false} />
      {error && (
        <Alert color="danger" variant="soft" size="sm">
          {error}
        </Alert>
      )}
      <LoadingButton
        variant={dirty ? "solid" : "soft"}
        loading={saving}
        disabled={!dirty || saving}
        onClick={() => void save()}
      >
        Save
      </LoadingButton>
      <Divider />
      {confirmOpen ? (
        <Alert
          color="danger"
          variant="soft"
          startDecorator={<WarningIcon size={16} />}
          sx={{ alignItems: "flex-start" }}
        >
          <Stack spacing={1}>
            <Typography level="body-sm">This will remove all local config and Vault credentials.</Typography>
            {waiting > 0 && (
              <Typography level="body-sm" sx={{ fontWeight: 600 }} data-unsent-writes="">
                {`${waiting === 1 ? "1 change is" : `${waiting} changes are`} not in Jira yet and will be discarded.`}
              </Typography>
            )}
            <Stack direction="row" spacing={1}>
              <LoadingButton size="sm" color="danger" loading={forgetting} onClick={() => void forget()}>
                {waiting > 0 ? "Discard and forget" : "Forget"}
              </LoadingButton>
              <Button size="sm" variant="plain" color="neutral" onClick={() => setConfirmOpen(false)}>
                Cancel
              </Button>
            </Stack>
          </Stack>
        </Alert>
      ) : (
        <Button variant="plain" color="danger" onClick={() => void askToForget()}>
          Forget this connection
        </Button>
      )}
    </Stack>
  );
}
