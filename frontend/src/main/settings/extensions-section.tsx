// The browser extension settings: whether one is connected and where to get it.
import Box from "@mui/joy/Box";
import Chip from "@mui/joy/Chip";
import Link from "@mui/joy/Link";
import Sheet from "@mui/joy/Sheet";
import Stack from "@mui/joy/Stack";
import Typography from "@mui/joy/Typography";
import { useEffect, useState } from "react";
import { getExtensionLastHeartbeat, openUrl } from "../../api/commands";
import { EXTENSION_URLS } from "../../shared/extension-links";
import { EXTENSION_POLL_MS, isExtensionPresent } from "./settings-model";
import { SectionTitle } from "./section-parts";

/** Whether a browser extension reported in the last 35 s; checked now and every 10 s. */
function useExtensionPresence(): boolean | null {
  const [present, setPresent] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    const check = () =>
      getExtensionLastHeartbeat().then(
        (at) => live && setPresent(isExtensionPresent(at, Date.now())),
        () => live && setPresent(false),
      );
    void check();
    const timer = window.setInterval(check, EXTENSION_POLL_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, []);
  return present;
}

const BROWSER_EXTENSIONS = [
  {
    id: "chrome",
    name: "Chrome Extension",
    url: EXTENSION_URLS.chrome,
  },
  {
    id: "firefox",
    name: "Firefox Extension",
    url: EXTENSION_URLS.firefox,
  },
] as const;

function BrowserMark({ id }: { id: string }) {
  if (id === "firefox")
    return (
      <svg aria-hidden width={22} height={22} viewBox="0 0 24 24" fill="none" stroke="#FF7139" strokeWidth={2}>
        <circle cx="12" cy="12" r="9" />
        <path d="M7 6c1 3 4 3 5 5s-1 5 2 6c2 .7 4-1 5-3" strokeLinecap="round" />
      </svg>
    );
  // Our own simple browser mark: a ring of three arcs round a centre.
  return (
    <svg aria-hidden width={22} height={22} viewBox="0 0 24 24">
      <circle cx="12" cy="12" r="10" fill="#4A8AF4" />
      <path d="M12 2a10 10 0 0 1 8.7 5H12Z" fill="#E8453C" />
      <path d="M3.3 7A10 10 0 0 0 12 22l4.3-7.5Z" fill="#34A853" opacity="0.9" />
      <circle cx="12" cy="12" r="4.2" fill="#fff" />
      <circle cx="12" cy="12" r="3" fill="#4A8AF4" />
    </svg>
  );
}

export function ExtensionsSection() {
  const present = useExtensionPresence();
  return (
    <Box>
      <SectionTitle>Extensions</SectionTitle>
      <Typography level="body-sm" sx={{ color: "text.secondary", mb: 2 }}>
        Browser extensions enhance Quillo by reading context from your active tabs.
      </Typography>
      <Stack spacing={1.5}>
        {BROWSER_EXTENSIONS.map((ext) => (
          <Sheet
            key={ext.id}
            variant="outlined"
            data-extension={ext.id}
            sx={{
              p: 1.5,
              borderRadius: "md",
              borderColor: present ? "success.outlinedBorder" : "divider",
              bgcolor: present ? "success.softBg" : "background.surface",
            }}
          >
            <Box sx={{ display: "flex", alignItems: "center", gap: 1.25 }}>
              <Box
                sx={{
                  width: 36,
                  height: 36,
                  borderRadius: "sm",
                  display: "grid",
                  placeItems: "center",
                  bgcolor: "background.level1",
                }}
              >
                <BrowserMark id={ext.id} />
              </Box>
              <Typography level="title-sm" sx={{ flex: 1 }}>
                {ext.name}
              </Typography>
              {present === null && (
                <Chip size="sm" variant="soft">
                  Checking…
                </Chip>
              )}
              {present === true && (
                <Chip size="sm" variant="soft" color="success">
                  Installed
                </Chip>
              )}
            </Box>
            <Typography level="body-sm" sx={{ color: "text.secondary", mt: 1 }}>
              Reads the currently open Jira ticket in your browser and surfaces it in the tracker so you can start
              timing with one click.
            </Typography>
            {present !== true && (
              <Link
                component="button"
                level="body-sm"
                sx={{ mt: 1 }}
                onClick={() => void openUrl(ext.url).catch(() => undefined)}
              >
                Download extension →
              </Link>
            )}
          </Sheet>
        ))}
      </Stack>
    </Box>
  );
}
