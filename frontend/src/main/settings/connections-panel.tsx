// The Jira connection in Settings: the stored one (test, edit, forget) and adding a new one.
import Avatar from "@mui/joy/Avatar";
import Box from "@mui/joy/Box";
import IconButton from "@mui/joy/IconButton";
import Sheet from "@mui/joy/Sheet";
import Skeleton from "@mui/joy/Skeleton";
import Tooltip from "@mui/joy/Tooltip";
import Typography from "@mui/joy/Typography";
import { keyframes } from "@emotion/react";
import { useCallback, useRef, useState } from "react";
import { testConnection } from "../../api/commands";
import { useAuth } from "../../auth/auth-provider";
import { useCurrentUser } from "../../hooks/queries";
import { useCoreEvent } from "../../hooks/use-core-event";
import { hasWholeConnection, useJiraConfig, useReadJiraConfig } from "../../hooks/use-jira-config";
import { useToast } from "../../shared/components/toast";
import { BackLink, CreateConnectionForm, EditConnectionForm, ProviderChooser } from "../components/connection";
import { AtlassianMark } from "../components/connection/provider-logos";
import { PlusIcon } from "../components/icons";
import { SlideViews, type SlideDirection } from "./slide-views";

type PanelView = "list" | "create-type" | "create-form" | "edit";
const LEVEL: Record<PanelView, number> = { list: 0, "create-type": 1, edit: 1, "create-form": 2 };
const direction = (from: PanelView, to: PanelView): SlideDirection => (LEVEL[to] >= LEVEL[from] ? "left" : "right");

const spin = keyframes`from { transform: rotate(0deg); } to { transform: rotate(360deg); }`;

function TestIcon() {
  return (
    <svg
      aria-hidden
      width={16}
      height={16}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      <path d="M20 12a8 8 0 1 1-2.3-5.6M20 4v5h-5" />
    </svg>
  );
}
function EditIcon() {
  return (
    <svg
      aria-hidden
      width={16}
      height={16}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      <path d="M4 20h4L19 9l-4-4L4 16v4ZM13.5 6.5l4 4" />
    </svg>
  );
}

/** Whether the core holds a whole connection: read now and on every change of it. */
function useHasConnection(): [boolean, () => void] {
  const { data, refetch } = useJiraConfig(hasWholeConnection);
  const refresh = useCallback(() => void refetch(), [refetch]);
  return [data ?? false, refresh];
}

function ConnectionCard({
  invalid,
  onInvalidChange,
  onEdit,
}: {
  invalid: boolean;
  onInvalidChange: (invalid: boolean) => void;
  onEdit: () => void;
}) {
  const { data: me } = useCurrentUser();
  const { showToast } = useToast();
  const readConfig = useReadJiraConfig();
  const [testing, setTesting] = useState(false);
  const running = useRef(false);
  // A result is only about the connection it tested: one stored meanwhile is left unjudged.
  const generation = useRef(0);
  useCoreEvent("config-changed", () => {
    generation.current += 1;
  });

  const test = async () => {
    if (running.current) return;
    running.current = true;
    setTesting(true);
    const asked = generation.current;
    try {
      const c = await readConfig();
      await testConnection(c.baseUrl, c.email, c.apiToken);
      if (generation.current !== asked) return;
      onInvalidChange(false);
      showToast("Connection is working", "success");
    } catch {
      if (generation.current !== asked) return;
      onInvalidChange(true);
      showToast("Connection failed — check your credentials", "danger");
    } finally {
      running.current = false;
      setTesting(false);
    }
  };

  return (
    <Sheet
      variant="outlined"
      data-connection-card=""
      onClick={onEdit}
      sx={{
        p: 1.5,
        borderRadius: "md",
        display: "flex",
        alignItems: "center",
        gap: 1.5,
        cursor: "pointer",
        "&:hover": { borderColor: "neutral.outlinedHoverBorder" },
      }}
    >
      <Box sx={{ position: "relative" }}>
        {me ? (
          <Avatar size="sm" src={me.avatarDataUrl ?? undefined} alt={me.displayName}>
            {me.displayName.charAt(0).toUpperCase()}
          </Avatar>
        ) : (
          <Skeleton variant="circular" width={32} height={32} animation={false} />
        )}
        <Box
          sx={{
            position: "absolute",
            right: -3,
            bottom: -3,
            width: 15,
            height: 15,
            borderRadius: "50%",
            overflow: "hidden",
          }}
        >
          <AtlassianMark />
        </Box>
      </Box>
      <Box sx={{ flex: 1, minWidth: 0 }}>
        {me ? (
          <Typography level="title-sm">{me.displayName}</Typography>
        ) : (
          <Skeleton variant="text" width={120} animation={false} />
        )}
      </Box>
      <Tooltip title="Edit connection" size="sm">
        <IconButton
          size="sm"
          variant="plain"
          aria-label="Edit connection"
          onClick={(e) => {
            e.stopPropagation();
            onEdit();
          }}
        >
          <EditIcon />
        </IconButton>
      </Tooltip>
      <Tooltip title={invalid ? "Connection invalid — click to re-test" : "Test connection"} size="sm">
        <IconButton
          size="sm"
          variant="plain"
          color={invalid ? "warning" : "neutral"}
          aria-label={invalid ? "Connection invalid — click to re-test" : "Test connection"}
          aria-busy={testing}
          onClick={(e) => {
            e.stopPropagation();
            void test();
          }}
          sx={{ position: "relative", "& svg": { animation: testing ? `${spin} 0.8s linear infinite` : "none" } }}
        >
          <TestIcon />
          {invalid && (
            <Box
              aria-hidden
              sx={{
                position: "absolute",
                top: 2,
                right: 2,
                width: 7,
                height: 7,
                borderRadius: "50%",
                bgcolor: "warning.500",
              }}
            />
          )}
        </IconButton>
      </Tooltip>
    </Sheet>
  );
}

function AddConnectionCard({ onClick }: { onClick: () => void }) {
  return (
    <Sheet
      component="button"
      type="button"
      onClick={onClick}
      sx={{
        all: "unset",
        boxSizing: "border-box",
        width: "100%",
        p: 1.5,
        borderRadius: "md",
        border: "1px dashed",
        borderColor: "neutral.outlinedBorder",
        display: "flex",
        alignItems: "center",
        gap: 1,
        cursor: "pointer",
        color: "text.secondary",
        "&:hover": { borderColor: "primary.400", color: "text.primary" },
        "&:focus-visible": { outline: "2px solid var(--joy-palette-focusVisible)" },
      }}
    >
      <PlusIcon size={16} />
      <Typography level="body-sm">Add new connection</Typography>
    </Sheet>
  );
}

export function ConnectionsPanel({ onForgotten }: { onForgotten: () => void }) {
  const { user } = useAuth();
  const { showToast } = useToast();
  const [view, setView] = useState<PanelView>("list");
  const [has, refresh] = useHasConnection();
  const [invalid, setInvalid] = useState(false);
  const [editKey, setEditKey] = useState(0);
  // The edit form starts afresh each time it is opened, from the connection stored by then.
  const openEdit = () => {
    setEditKey((k) => k + 1);
    setView("edit");
  };

  const views: Record<PanelView, React.ReactNode> = {
    list: (
      <Box>
        <Typography level="h4" component="h2" sx={{ mb: 1.5 }}>
          Connections Setup
        </Typography>
        <Box sx={{ display: "flex", flexDirection: "column", gap: 1.25 }}>
          {has && <ConnectionCard invalid={invalid} onInvalidChange={setInvalid} onEdit={openEdit} />}
          <AddConnectionCard onClick={() => setView("create-type")} />
        </Box>
      </Box>
    ),
    "create-type": (
      <Box>
        <Typography level="h4" component="h2" sx={{ mb: 0.5 }}>
          New Connection
        </Typography>
        <BackLink label="Back to connections" onClick={() => setView("list")} />
        <Box sx={{ mt: 1.5 }}>
          <ProviderChooser onSelect={() => setView("create-form")} />
        </Box>
      </Box>
    ),
    "create-form": (
      <Box>
        <Typography level="h4" component="h2" sx={{ mb: 0.5 }}>
          Atlassian / Jira
        </Typography>
        <BackLink label="Choose provider" onClick={() => setView("create-type")} />
        <Box sx={{ mt: 1.5 }}>
          <CreateConnectionForm
            initialEmail={user?.email ?? ""}
            onCreated={() => {
              refresh();
              setView("list");
              showToast("New connection successfully added", "success");
            }}
          />
        </Box>
      </Box>
    ),
    edit: (
      <Box>
        <Typography level="h4" component="h2" sx={{ mb: 0.5 }}>
          Edit Connection
        </Typography>
        <BackLink
          label="Back to connections"
          onClick={() => {
            setEditKey((k) => k + 1);
            setView("list");
          }}
        />
        <Box sx={{ mt: 1.5 }}>
          <EditConnectionForm
            key={editKey}
            onSaved={() => {
              setInvalid(false);
              setEditKey((k) => k + 1);
              setView("list");
            }}
            onForgotten={() => {
              refresh();
              setInvalid(false);
              setEditKey((k) => k + 1);
              setView("list");
              onForgotten();
            }}
          />
        </Box>
      </Box>
    ),
  };
  return <SlideViews active={view} views={views} directionOf={direction} leavingOnTop />;
}
