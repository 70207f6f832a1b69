// Shown when the account that signed in is not the one whose unsent work waits on this computer:
// how much waits, and the two ways on (discard it, or sign in as that account).
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import Stack from "@mui/joy/Stack";
import Typography from "@mui/joy/Typography";
import { useEffect, useState } from "react";
import { forgetConfig } from "../../api/commands";
import {
  countUnsentChanges,
  discardUnsentChanges,
  frontQueuesHoldWork,
  holdWorkForOwner,
  releaseLocalWork,
  type WorkOwner,
} from "../../auth/work-owner";
import { LoadingButton } from "../../shared/components/loading-button";
import { QuilloLogoFull } from "../../shared/components/logo";
import { userErrorText } from "../../shared/helpers";

export function ForeignWorkNotice({
  owner,
  onDiscarded,
  onSignInAsOwner,
}: {
  owner: WorkOwner;
  onDiscarded: () => void;
  onSignInAsOwner: () => void;
}) {
  const [count, setCount] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const who = owner.email ?? "another account";

  useEffect(() => {
    let live = true;
    // Nothing of theirs goes out under this account's session, whatever is chosen here.
    void holdWorkForOwner()
      .then(countUnsentChanges)
      .then(async (n) => {
        if (!live) return;
        // Nothing of theirs waits: their connection is simply not used by this account.
        if (n === 0 && !frontQueuesHoldWork()) {
          try {
            await forgetConfig();
            releaseLocalWork();
            if (live) onDiscarded();
            return;
          } catch {
            // a write arrived meanwhile: ask after all
          }
        }
        if (live) setCount(n);
      });
    return () => {
      live = false;
    };
  }, [onDiscarded]);

  const discard = async () => {
    setBusy(true);
    setError(null);
    try {
      await discardUnsentChanges();
      onDiscarded();
    } catch (err) {
      setError(userErrorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Box
      data-testid="foreign-work"
      sx={{
        height: "100%",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        bgcolor: "background.body",
      }}
    >
      <Stack spacing={2} sx={{ maxWidth: 420, px: 4, textAlign: "center" }}>
        <Box sx={{ display: "flex", justifyContent: "center" }}>
          <QuilloLogoFull height={48} />
        </Box>
        <Typography level="h4">Another account&apos;s work is waiting</Typography>
        <Typography level="body-md">
          {count === null
            ? "Looking at what waits on this computer…"
            : `${count === 1 ? "1 change" : `${count} changes`} of ${who} ${count === 1 ? "has" : "have"} not been sent yet.`}{" "}
          They are never sent with your account. Discard them, or sign in as {who} first to send them.
        </Typography>
        {error && (
          <Typography level="body-sm" color="danger">
            {error}
          </Typography>
        )}
        <LoadingButton
          color="danger"
          variant="outlined"
          loading={busy}
          disabled={count === null}
          onClick={() => void discard()}
        >
          Discard them and continue
        </LoadingButton>
        <Button onClick={onSignInAsOwner} disabled={busy}>
          Sign in as {who}
        </Button>
      </Stack>
    </Box>
  );
}
