// The Reports page: a period's figures, its daily hours and per-issue breakdown, and its export
// as a spreadsheet. It reads everything through the data hooks and changes nothing.
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import Card from "@mui/joy/Card";
import IconButton from "@mui/joy/IconButton";
import Input from "@mui/joy/Input";
import Option from "@mui/joy/Option";
import Select from "@mui/joy/Select";
import Skeleton from "@mui/joy/Skeleton";
import Table from "@mui/joy/Table";
import Typography from "@mui/joy/Typography";
import dayjs from "dayjs";
import { useMemo, useRef, useState, type ReactNode } from "react";
import { openJiraIssue } from "../../api/commands";
import { useConfig } from "../../config/config-provider";
import { useHolidaysOfYears } from "../../config/holiday-years";
import { useCurrentUser, useWorklogEntries } from "../../hooks/queries";
import { useCoreEvent } from "../../hooks/use-core-event";
import { useToday } from "../../hooks/use-today";
import { useRateAndCurrency } from "../../hooks/use-jira-config";
import { DateRangePicker } from "../../shared/components/date-range-picker";
import { OfflineNotice } from "../../shared/components/offline-notice";
import { useToast } from "../../shared/components/toast";
import { formatDuration, userErrorText } from "../../shared/helpers";
import { DailyHoursChart } from "./daily-hours-chart";
import { exportWorklogsXlsx } from "./export";
import { DownloadIcon, EyeIcon, EyeOffIcon } from "./report-icons";
import {
  buildDailyBuckets,
  buildIssueBreakdown,
  DRAFTS_KEY,
  formatEarnings,
  hasEarnings,
  PERIOD_OPTIONS,
  reportFigures,
  resolveReportPeriod,
  type BreakdownRow,
  type CustomRange,
  type PeriodKey,
} from "./report-data";

const shown = (day: string) => dayjs(day).format("DD/MM/YYYY");

function StatCard({ label, children, action }: { label: string; children: ReactNode; action?: ReactNode }) {
  return (
    <Card variant="outlined" sx={{ flex: 1, minWidth: 0, gap: 0.5 }} aria-label={label}>
      <Box sx={{ display: "flex", alignItems: "center", justifyContent: "space-between", minHeight: 24 }}>
        <Typography level="body-xs" textColor="text.tertiary">
          {label}
        </Typography>
        {action}
      </Box>
      {children}
    </Card>
  );
}

function StatValue({
  loading,
  width,
  color,
  children,
}: {
  loading: boolean;
  width: number;
  color?: string;
  children: ReactNode;
}) {
  return (
    <Typography level="h3" sx={{ color, fontVariantNumeric: "tabular-nums" }}>
      {loading ? <Skeleton variant="text" width={width} /> : children}
    </Typography>
  );
}

function Breakdown({ rows, onOpen }: { rows: BreakdownRow[]; onOpen: (key: string) => void }) {
  return (
    <Table size="sm" stickyHeader hoverRow aria-label="Issues breakdown" sx={{ tableLayout: "fixed" }}>
      <thead>
        <tr>
          <th style={{ width: 130 }}>Issue</th>
          <th>Summary</th>
          <th style={{ width: 90, textAlign: "right" }}>Total</th>
          <th style={{ width: 110 }}>Last logged</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => (
          <tr key={row.issueKey}>
            <td>
              {row.issueKey === DRAFTS_KEY ? (
                <Typography level="body-sm" fontStyle="italic" textColor="text.tertiary">
                  Drafts
                </Typography>
              ) : (
                <Typography
                  level="body-sm"
                  component="button"
                  onClick={() => onOpen(row.issueKey)}
                  sx={{
                    all: "unset",
                    cursor: "pointer",
                    color: "secondary.plainColor",
                    fontWeight: 500,
                    textDecoration: row.isClosed ? "line-through" : "none",
                    "&:hover": { textDecoration: row.isClosed ? "line-through" : "underline" },
                    "&:focus-visible": { outline: "2px solid var(--joy-palette-focusVisible)", outlineOffset: 2 },
                  }}
                >
                  {row.issueKey}
                </Typography>
              )}
            </td>
            <td style={{ whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" }}>{row.summary}</td>
            <td style={{ textAlign: "right", fontVariantNumeric: "tabular-nums" }}>
              {formatDuration(row.totalSeconds)}
            </td>
            <td>{dayjs(row.lastLogged).format("DD/MM/YYYY")}</td>
          </tr>
        ))}
      </tbody>
    </Table>
  );
}

export default function ReportsView() {
  const today = useToday();
  const [periodKey, setPeriodKey] = useState<PeriodKey>("thismonth");
  const [custom, setCustom] = useState<CustomRange>(() => ({
    first: dayjs(today).startOf("month").format("YYYY-MM-DD"),
    last: today,
  }));
  const [pickerOpen, setPickerOpen] = useState(false);
  const [earningsShown, setEarningsShown] = useState(false);
  const fieldRef = useRef<HTMLDivElement>(null);
  const { showToast } = useToast();
  const { regionOverride } = useConfig();

  // The desktop program stores downloads itself and says where each one went.
  useCoreEvent("download-finished", (e) => showToast(`Saved to ${e.payload.path}`, "success"));
  useCoreEvent("download-failed", (e) => showToast(`Export failed: ${e.payload.error}`, "danger"));

  const period = useMemo(() => resolveReportPeriod(periodKey, today, custom), [periodKey, today, custom]);
  const { entries, isLoading, offlineUncached } = useWorklogEntries(
    period.startDate,
    period.endDate,
    period.start,
    period.end,
  );
  const user = useCurrentUser();
  const rate = useRateAndCurrency();
  const holidays = useHolidaysOfYears(period.start.getFullYear(), period.end.getFullYear(), regionOverride);

  const figures = useMemo(() => reportFigures(entries), [entries]);
  const buckets = useMemo(
    () => buildDailyBuckets(entries, period.start, period.end, holidays.dates),
    [entries, period.start, period.end, holidays.dates],
  );
  const rows = useMemo(() => buildIssueBreakdown(entries), [entries]);
  const { hourlyRate, currency } = rate.data ?? { hourlyRate: null, currency: null };
  const earnings = hasEarnings(hourlyRate, currency);

  const onExport = async () => {
    if (!user.data) {
      showToast("Cannot export — current user not loaded yet", "warning");
      return;
    }
    if (entries.length === 0) {
      showToast("Nothing to export for this period", "warning");
      return;
    }
    try {
      await exportWorklogsXlsx(entries, user.data.displayName, period.firstDay, period.lastDay);
      showToast("Export downloaded", "success");
    } catch (err) {
      showToast(`Export failed: ${userErrorText(err)}`, "danger");
    }
  };

  const onOpenIssue = (key: string) =>
    void openJiraIssue(key).catch((err: unknown) => showToast(userErrorText(err), "danger"));

  const toCustom = () => {
    setCustom({ first: period.firstDay, last: period.lastDay });
    setPeriodKey("custom");
  };

  return (
    <Box data-screen="Reports" sx={{ p: 2, display: "flex", flexDirection: "column", gap: 2 }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1.5, flexWrap: "wrap" }}>
        <Typography level="h2">Reports</Typography>
        <Select
          size="sm"
          value={periodKey}
          onChange={(_e, value) => value && setPeriodKey(value)}
          data-headline-control="true"
          aria-label="Period"
          sx={{ minWidth: 140 }}
        >
          {PERIOD_OPTIONS.map(([key, label]) => (
            <Option key={key} value={key}>
              {label}
            </Option>
          ))}
        </Select>
        {periodKey === "custom" ? (
          <Box ref={fieldRef}>
            <Input
              size="sm"
              readOnly
              aria-label="Custom range"
              value={`${shown(custom.first)} → ${shown(custom.last)}`}
              onClick={() => setPickerOpen((o) => !o)}
              data-headline-control="true"
              slotProps={{ input: { style: { textAlign: "center", fontSize: 13, cursor: "pointer" } } }}
              sx={{ width: 196 }}
            />
            <DateRangePicker
              anchorRef={fieldRef}
              open={pickerOpen}
              start={custom.first}
              end={custom.last}
              onChange={(first, last) => setCustom({ first, last })}
              onClose={() => setPickerOpen(false)}
            />
          </Box>
        ) : (
          <Typography
            level="body-sm"
            component="button"
            onClick={toCustom}
            sx={{
              all: "unset",
              cursor: "pointer",
              color: "text.tertiary",
              "&:hover": { color: "primary.plainColor" },
              "&:focus-visible": { outline: "2px solid var(--joy-palette-focusVisible)", outlineOffset: 2 },
            }}
          >
            {shown(period.firstDay)} → {shown(period.lastDay)}
          </Typography>
        )}
        <Box sx={{ flex: 1 }} />
        <Button
          size="sm"
          variant="outlined"
          startDecorator={<DownloadIcon size={16} />}
          disabled={entries.length === 0}
          onClick={() => void onExport()}
        >
          Export XLSX
        </Button>
      </Box>

      <Box sx={{ display: "flex", gap: 2 }}>
        <StatCard label="Total time">
          <StatValue loading={isLoading} width={72} color="var(--joy-palette-primary-plainColor)">
            {formatDuration(figures.totalSeconds)}
          </StatValue>
        </StatCard>
        <StatCard label="Days worked">
          <StatValue loading={isLoading} width={40}>
            {figures.daysWorked}
          </StatValue>
        </StatCard>
        <StatCard label="Issues touched">
          <StatValue loading={isLoading} width={40}>
            {figures.issuesTouched}
          </StatValue>
        </StatCard>
        {earnings && (
          <StatCard
            label="Earnings"
            action={
              <IconButton
                size="sm"
                variant="plain"
                aria-label={earningsShown ? "Hide earnings" : "Show earnings"}
                onClick={() => setEarningsShown((s) => !s)}
                sx={{ minHeight: 24, minWidth: 24 }}
              >
                {earningsShown ? <EyeOffIcon size={14} /> : <EyeIcon size={14} />}
              </IconButton>
            }
          >
            <StatValue loading={isLoading} width={72} color="var(--joy-palette-success-500)">
              {earningsShown ? formatEarnings(figures.totalSeconds, hourlyRate, currency ?? "") : "••••"}
            </StatValue>
          </StatCard>
        )}
      </Box>

      <Card variant="outlined" sx={{ height: 280, gap: 1 }}>
        <Typography fontWeight={600}>Daily hours</Typography>
        {isLoading ? (
          <Skeleton variant="rectangular" height={220} />
        ) : offlineUncached && entries.length === 0 ? (
          <OfflineNotice />
        ) : (
          <DailyHoursChart buckets={buckets} />
        )}
      </Card>

      <Card variant="outlined" sx={{ gap: 1 }}>
        <Typography fontWeight={600}>Issues breakdown</Typography>
        {isLoading ? (
          <Skeleton variant="rectangular" height={120} />
        ) : rows.length === 0 ? (
          offlineUncached ? (
            <OfflineNotice />
          ) : (
            <Typography level="body-sm" textColor="text.tertiary" sx={{ textAlign: "center", py: 3 }}>
              No entries for this period
            </Typography>
          )
        ) : (
          <Breakdown rows={rows} onOpen={onOpenIssue} />
        )}
      </Card>
    </Box>
  );
}
