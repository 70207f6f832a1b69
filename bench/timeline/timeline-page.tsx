// The day timeline alone on a page, for the drag benchmark and its screenshots: a day of 40
// worklogs (`?entries=N`) from 06:00 with the evening free, against the fake core (no program
// behind it).
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createRoot } from "react-dom/client";
import { DayTimeline } from "../../frontend/src/main/timelog/timeline/day-timeline";
import { ToastProvider } from "../../frontend/src/shared/components/toast";
import type { LogEntry } from "../../frontend/src/shared/types";
import { FakeCore } from "../../frontend/src/test/fake-core";
import { ThemeRoot } from "../../frontend/src/theme/theme-root";

new FakeCore().install();

const params = new URLSearchParams(location.search);
const count = Number(params.get("entries") ?? 40);
const day = "2026-12-14";
const base = new Date(2026, 11, 14, 6, 0).getTime();

// Forty entries take 06:00 to 18:00, 18 minutes apart; more share those hours closer together.
const apartMin = Math.min(18, 720 / Math.max(1, count));
const entries: LogEntry[] = Array.from({ length: count }, (_, i) => {
  // Every fifth entry overlaps most of the one before it, so clusters are drawn too.
  const startedAtMs = base + (i * apartMin - (i % 5 === 4 ? (apartMin * 15) / 18 : 0)) * 60_000;
  const key = `PROJ-${100 + i}`;
  return {
    kind: "jira",
    issue: { issueKey: key, issueId: `i${i}`, summary: "Bench" },
    entry: {
      id: `w${i}`,
      issueId: `i${i}`,
      authorAccountId: "me",
      started: "",
      timeSpentSeconds: Math.round((apartMin * 12 * 60) / 18),
      comment: null,
    },
    started: new Date(startedAtMs),
  };
});

const ignore = () => undefined;

createRoot(document.getElementById("root") as HTMLElement).render(
  <QueryClientProvider client={new QueryClient()}>
    <ThemeRoot page="main">
      <ToastProvider>
        <div style={{ width: 900, padding: 40 }}>
          <DayTimeline
            day={day}
            entries={entries}
            selectedEntryId={params.get("selected")}
            inserting={null}
            onGapClick={ignore}
            onBlockSelect={ignore}
            onArrowClick={ignore}
            onOverlapFix={ignore}
          />
        </div>
      </ToastProvider>
    </ThemeRoot>
  </QueryClientProvider>,
);
