// Hours per calendar day as bars, with weekend and holiday bands behind them.
import dayjs from "dayjs";
import { memo } from "react";
import { Bar, BarChart, CartesianGrid, ReferenceArea, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { formatDuration } from "../../shared/helpers";
import type { DailyBucket } from "./report-data";

const TICK = { fontSize: 11, fill: "var(--joy-palette-text-secondary)" };

const BANDS = {
  holiday: { fill: "var(--joy-palette-warning-400)", opacity: 0.18 },
  weekend: { fill: "var(--joy-palette-neutral-400)", opacity: 0.12 },
};

/** A holiday is shaded as a holiday even when it falls on a weekend. */
export const bandOf = (bucket: DailyBucket): keyof typeof BANDS | null =>
  bucket.isHoliday ? "holiday" : bucket.isWeekend ? "weekend" : null;

/** The tooltip's heading: the day, and whether it is a holiday or a weekend day. */
export function bucketHeading(bucket: DailyBucket): string {
  const day = dayjs(bucket.date).format("DD/MM/YYYY");
  const band = bandOf(bucket);
  return band === "holiday" ? `${day} · Holiday` : band === "weekend" ? `${day} · Weekend` : day;
}

/**
 * The x axis's ticks: the first and the last day and evenly spaced days between, at most
 * `most`. Given ticks need no measuring of every label (a year's 365 would cost a layout each).
 */
export function axisTicks(dates: string[], most = 12): string[] {
  const n = dates.length;
  if (n <= most) return dates;
  const step = Math.ceil((n - 1) / (most - 1));
  const ticks: string[] = [];
  for (let i = 0; i < n - 1 - step / 2; i += step) ticks.push(dates[i]);
  ticks.push(dates[n - 1]);
  return ticks;
}

function BucketTooltip({ active, payload }: { active?: boolean; payload?: readonly { payload?: unknown }[] }) {
  const bucket = payload?.[0]?.payload as DailyBucket | undefined;
  if (!active || !bucket) return null;
  return (
    <div
      style={{
        background: "var(--joy-palette-background-popup)",
        border: "1px solid var(--joy-palette-divider)",
        borderRadius: 8,
        padding: "6px 10px",
        fontSize: 12,
        color: "var(--joy-palette-text-primary)",
      }}
    >
      <div style={{ fontWeight: 600, marginBottom: 2 }}>{bucketHeading(bucket)}</div>
      <div>Time: {formatDuration(bucket.seconds)}</div>
    </div>
  );
}

/** Drawn again only for new buckets: a year's chart takes a long task to draw. */
export const DailyHoursChart = memo(function DailyHoursChart({ buckets }: { buckets: DailyBucket[] }) {
  const labels = new Map(buckets.map((b) => [b.date, b.label]));
  return (
    <div data-testid="daily-hours-chart" data-slots={buckets.length} style={{ width: "100%", height: 220 }}>
      <ResponsiveContainer width="100%" height={220}>
        <BarChart data={buckets} margin={{ top: 8, right: 8, bottom: 0, left: -16 }}>
          <CartesianGrid vertical={false} strokeDasharray="3 3" stroke="var(--joy-palette-divider)" />
          {buckets.map((b) => {
            const band = bandOf(b);
            return band ? (
              <ReferenceArea
                key={b.date}
                x1={b.date}
                x2={b.date}
                ifOverflow="extendDomain"
                fill={BANDS[band].fill}
                fillOpacity={BANDS[band].opacity}
                strokeOpacity={0}
              />
            ) : null;
          })}
          {/* Days are keyed by date: a period over several years repeats its "DD/MM" labels. */}
          <XAxis
            dataKey="date"
            tickFormatter={(date: string) => labels.get(date) ?? date}
            ticks={axisTicks(buckets.map((b) => b.date))}
            interval={0}
            tick={TICK}
            stroke="var(--joy-palette-divider)"
            tickLine={false}
          />
          <YAxis axisLine={false} tickLine={false} tick={TICK} allowDecimals />
          <Tooltip content={<BucketTooltip />} cursor={{ fill: "var(--joy-palette-neutral-400)", fillOpacity: 0.08 }} />
          <Bar
            dataKey="hours"
            name="Time"
            fill="var(--joy-palette-secondary-500)"
            radius={[4, 4, 0, 0]}
            isAnimationActive={false}
          />
        </BarChart>
      </ResponsiveContainer>
    </div>
  );
});
