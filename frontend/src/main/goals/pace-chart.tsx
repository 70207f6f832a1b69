// Logged against expected hours, cumulative over the month: the goal line dashed, the logged line
// ending at today.
import { CartesianGrid, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { paceDayLabel, type PacePoint } from "./goal-data";

const hoursText = (value: unknown) => (typeof value === "number" ? `${value}h` : "—");

export function PaceChart({ points, month }: { points: PacePoint[]; month: Date }) {
  return (
    <div data-testid="pace-chart" style={{ width: "100%", height: 200 }}>
      <ResponsiveContainer width="100%" height={200}>
        <LineChart data={points} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
          <CartesianGrid vertical={false} strokeDasharray="3 3" stroke="var(--joy-palette-divider)" />
          <XAxis
            dataKey="day"
            interval={6}
            tick={{ fontSize: 11, fill: "var(--joy-palette-text-secondary)" }}
            stroke="var(--joy-palette-divider)"
          />
          <YAxis
            width={40}
            unit="h"
            axisLine={false}
            tick={{ fontSize: 11, fill: "var(--joy-palette-text-secondary)" }}
          />
          <Tooltip
            labelFormatter={(day) => paceDayLabel(month, Number(day))}
            formatter={(value, name) => [hoursText(value), name]}
            contentStyle={{
              background: "var(--joy-palette-background-popup)",
              border: "1px solid var(--joy-palette-divider)",
              borderRadius: 8,
              fontSize: 12,
            }}
          />
          <Line
            type="monotone"
            dataKey="expected"
            name="Goal"
            stroke="var(--joy-palette-neutral-400)"
            strokeDasharray="4 4"
            strokeWidth={2}
            dot={false}
            isAnimationActive={false}
          />
          <Line
            type="monotone"
            dataKey="logged"
            name="Logged"
            stroke="var(--joy-palette-primary-500)"
            strokeWidth={2}
            dot={false}
            connectNulls={false}
            isAnimationActive={false}
          />
        </LineChart>
      </ResponsiveContainer>
    </div>
  );
}
