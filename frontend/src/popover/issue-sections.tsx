import Box from "@mui/joy/Box";
import Chip from "@mui/joy/Chip";
import Typography from "@mui/joy/Typography";
import type { ReactNode } from "react";
import { LockIcon } from "./icons";
import type { PopoverIssue, PopoverView } from "./view-model";

function Section({ title, hint, children }: { title: string; hint?: string; children: ReactNode }) {
  return (
    <Box component="section" aria-label={title} sx={{ display: "flex", flexDirection: "column", gap: 0.5 }}>
      <Box sx={{ display: "flex", alignItems: "baseline", justifyContent: "space-between", px: 0.5 }}>
        <Typography
          level="body-xs"
          component="h2"
          sx={{ textTransform: "uppercase", letterSpacing: "0.06em", fontWeight: 600, fontSize: 11, m: 0 }}
        >
          {title}
        </Typography>
        {hint && (
          <Typography level="body-xs" sx={{ fontSize: 11 }}>
            {hint}
          </Typography>
        )}
      </Box>
      {children}
    </Box>
  );
}

function tagOf(issue: PopoverIssue): ReactNode {
  if (issue.isClosed)
    return (
      <Chip size="sm" variant="soft" color="neutral" startDecorator={<LockIcon />}>
        Closed
      </Chip>
    );
  if (issue.source === "browser-active")
    return (
      <Chip size="sm" variant="soft" color="primary">
        Active tab
      </Chip>
    );
  if (issue.source === "browser")
    return (
      <Chip size="sm" variant="soft" color="neutral">
        Browser
      </Chip>
    );
  return null;
}

function IssueRow({ issue, onPress }: { issue: PopoverIssue; onPress: (issue: PopoverIssue) => void }) {
  const active = issue.source === "browser-active";
  const disabled = issue.action === "disabled";
  return (
    <Box
      component="button"
      type="button"
      disabled={disabled}
      aria-disabled={disabled}
      data-action={issue.action}
      onClick={() => onPress(issue)}
      sx={{
        all: "unset",
        boxSizing: "border-box",
        width: "100%",
        display: "flex",
        alignItems: "center",
        gap: 1,
        px: 1,
        py: 0.75,
        borderRadius: "sm",
        cursor: disabled ? "default" : "pointer",
        opacity: issue.isClosed ? 0.55 : 1,
        border: "1px solid",
        borderColor: active ? "primary.outlinedBorder" : "transparent",
        bgcolor: active ? "primary.softBg" : "transparent",
        "&:hover:not(:disabled)": { bgcolor: active ? "primary.softHoverBg" : "neutral.plainHoverBg" },
        "&:focus-visible": { outline: "2px solid", outlineColor: "primary.outlinedBorder" },
      }}
    >
      <Chip
        size="sm"
        variant={issue.isClosed ? "soft" : "outlined"}
        color={issue.isClosed ? "neutral" : "primary"}
        sx={{ flexShrink: 0 }}
      >
        {issue.issueKey}
      </Chip>
      <Typography
        level="body-sm"
        noWrap
        title={issue.title || undefined}
        sx={{ flex: 1, minWidth: 0, color: issue.isClosed ? "neutral.plainDisabledColor" : undefined }}
      >
        {issue.title}
      </Typography>
      {tagOf(issue)}
    </Box>
  );
}

export function IssueSections({ view, onPress }: { view: PopoverView; onPress: (issue: PopoverIssue) => void }) {
  const running = view.timer.isRunning;
  const active = view.activeBrowserIssue;
  return (
    <Box
      data-testid="issue-sections"
      sx={{ flex: 1, minHeight: 0, overflowY: "auto", px: 1.5, display: "flex", flexDirection: "column", gap: 1.5 }}
    >
      {active && (
        <Section
          title={running ? "Currently viewing another issue" : "Currently viewing"}
          hint={running && active.action === "switch" ? "Click issue to switch timer" : undefined}
        >
          <IssueRow issue={active} onPress={onPress} />
        </Section>
      )}
      {view.otherBrowserIssues.length > 0 && (
        <Section title="Other browser tabs">
          {view.otherBrowserIssues.map((i) => (
            <IssueRow key={i.issueKey} issue={i} onPress={onPress} />
          ))}
        </Section>
      )}
      {view.recentIssues.length > 0 && (
        <Section title="Recent">
          {view.recentIssues.map((i) => (
            <IssueRow key={i.issueKey} issue={i} onPress={onPress} />
          ))}
        </Section>
      )}
    </Box>
  );
}
