// Every query key of the front end; a key's first element is its name, and a name alone matches
// every key that starts with it.
import type { DayText } from "../shared/types";

export const QK = {
  timerState: ["timer-state"] as const,
  currentUser: ["current-user"] as const,
  cachedIssues: (query: string) => ["cached-issues", query] as const,
  jiraSearch: (query: string | null) => ["jira-search", query ?? ""] as const,
  myOpenIssues: ["my-open-issues"] as const,
  favorites: ["favorites"] as const,
  draftWorklogs: ["draft-worklogs"] as const,
  worklogRange: (startDate: DayText, endDate: DayText) => ["worklog-range", startDate, endDate] as const,
  allWorklogRanges: ["worklog-range"] as const,
  config: ["config"] as const,
  dailyGoal: ["daily-goal"] as const,
  browserContext: ["browser-context"] as const,
  recentIssues: (limit = 5) => ["recent-issues", limit] as const,
  issueSummary: (issueKey: string) => ["issue-summary", issueKey] as const,
};
