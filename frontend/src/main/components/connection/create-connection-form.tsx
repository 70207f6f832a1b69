// A new Jira connection: test, save, keep a copy with the account, then reindex.
import Alert from "@mui/joy/Alert";
import Stack from "@mui/joy/Stack";
import { useState, type FormEvent } from "react";
import { useAuth } from "../../../auth/auth-provider";
import { useReadJiraConfig } from "../../../hooks/use-jira-config";
import { LoadingButton } from "../../../shared/components/loading-button";
import { userErrorText } from "../../../shared/helpers";

import { connectJira, type JiraCredentialsInput } from "./connect";
import { allFilled, JiraFields } from "./jira-fields";

export function CreateConnectionForm({
  onCreated,
  initialEmail = "",
}: {
  onCreated: () => void;
  initialEmail?: string;
}) {
  const { user } = useAuth();
  const [values, setValues] = useState<JiraCredentialsInput>({ email: initialEmail, baseUrl: "", token: "" });
  const [busy, setBusy] = useState(false);
  const readConfig = useReadJiraConfig();
  const [error, setError] = useState<string | null>(null);

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (busy || !allFilled(values)) return;
    setBusy(true);
    setError(null);
    try {
      await connectJira(values, { user, readConfig });
      window.dispatchEvent(new Event("trigger-reindex"));
      onCreated();
    } catch (err) {
      setError(userErrorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Stack component="form" spacing={1.5} onSubmit={(e) => void submit(e)} sx={{ width: "100%" }}>
      <JiraFields values={values} onChange={setValues} disabled={busy} />
      {error && (
        <Alert color="danger" variant="soft" size="sm">
          {error}
        </Alert>
      )}
      <LoadingButton type="submit" loading={busy} disabled={!allFilled(values)}>
        Connect
      </LoadingButton>
    </Stack>
  );
}
