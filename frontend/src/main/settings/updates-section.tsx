// The updates settings: the version, the check for a newer one and its automatic check.
import Box from "@mui/joy/Box";
import Stack from "@mui/joy/Stack";
import Switch from "@mui/joy/Switch";
import Typography from "@mui/joy/Typography";
import { useEffect, useState } from "react";
import { checkForUpdate, getAppVersion, type UpdateOffer } from "../../api/updater";
import { LoadingButton } from "../../shared/components/loading-button";
import { useToast } from "../../shared/components/toast";
import { errorMessage } from "../../shared/helpers";
import { isAutoUpdateCheckEnabled, setAutoUpdateCheck } from "../updates/auto-check";
import { installUpdateOnce, useUpdateInstalling } from "../updates";
import { SectionTitle } from "./section-parts";

export function UpdatesSection() {
  const { showToast } = useToast();
  const installing = useUpdateInstalling();
  const [auto, setAuto] = useState(isAutoUpdateCheckEnabled);
  const [version, setVersion] = useState("");
  const [checking, setChecking] = useState(false);
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [message, setMessage] = useState("");

  useEffect(() => {
    let live = true;
    getAppVersion().then(
      (v) => live && setVersion(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const check = async () => {
    setMessage("");
    setOffer(null);
    setChecking(true);
    try {
      const found = await checkForUpdate();
      setOffer(found);
      setMessage(found ? `Update available: v${found.version}` : "You're on the latest version.");
    } catch (err) {
      console.warn("[updater] check failed:", errorMessage(err));
      setMessage("Couldn't reach the update server.");
      showToast("Update check failed", "danger");
    } finally {
      setChecking(false);
    }
  };

  const install = async () => {
    if (!offer) return;
    showToast("Downloading update…", "neutral");
    try {
      await installUpdateOnce(offer);
    } catch (err) {
      console.warn("[updater] install failed:", errorMessage(err));
      showToast("Update failed", "danger");
    }
  };

  return (
    <Box>
      <SectionTitle>Updates</SectionTitle>
      <Typography level="body-sm" sx={{ color: "text.secondary", mb: 2 }}>
        Keep Quillo up to date.
      </Typography>
      <Stack spacing={2}>
        <Box>
          <Typography level="title-sm">Current version</Typography>
          <Typography level="body-sm" sx={{ fontFamily: "monospace" }} data-app-version="">
            {version ? `v${version}` : "…"}
          </Typography>
        </Box>
        <Box sx={{ display: "flex", alignItems: "center", gap: 2 }}>
          <Box sx={{ flex: 1 }}>
            <Typography level="title-sm" id="auto-check-label">
              Automatically check for updates
            </Typography>
            <Typography level="body-xs" sx={{ color: "text.tertiary" }}>
              On launch and every 5 hours.
            </Typography>
          </Box>
          <Switch
            checked={auto}
            slotProps={{ input: { "aria-labelledby": "auto-check-label" } }}
            onChange={(e) => {
              setAuto(e.target.checked);
              setAutoUpdateCheck(e.target.checked);
            }}
          />
        </Box>
        <Box sx={{ display: "flex", gap: 1, flexWrap: "wrap" }}>
          <LoadingButton variant="outlined" loading={checking} disabled={installing} onClick={() => void check()}>
            Check for updates now
          </LoadingButton>
          {offer && (
            <LoadingButton variant="solid" color="primary" loading={installing} onClick={() => void install()}>
              {`Install v${offer.version} & restart`}
            </LoadingButton>
          )}
        </Box>
        {message && <Typography level="body-sm">{message}</Typography>}
      </Stack>
    </Box>
  );
}
