// A longer period's entries by day. Day groups far below the visible part render as boxes of
// their expected height until they come near it, so a year of worklogs shows at once.
import Box from "@mui/joy/Box";
import Typography from "@mui/joy/Typography";
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { entryId, formatDuration } from "../../shared/helpers";
import type { DayGroup } from "./entries";
import { EntryList, type EntryListProps } from "./EntryList";
import { ROW_ESTIMATE_PX } from "./WindowedRows";

/** Groups drawn at once; the rest wait until they come within a screen of the visible part. */
export const EAGER_GROUPS = 8;
const HEADING_PX = 28;

type Shared = Omit<EntryListProps, "entries">;

const DayGroupView = memo(function DayGroupView({
  group,
  eager,
  ...rows
}: Shared & { group: DayGroup; eager: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(eager);
  useEffect(() => {
    if (shown) return;
    const el = ref.current;
    if (!el || typeof IntersectionObserver === "undefined") return setShown(true);
    const io = new IntersectionObserver((seen) => seen.some((s) => s.isIntersecting) && setShown(true), {
      rootMargin: "100% 0px",
    });
    io.observe(el);
    return () => io.disconnect();
  }, [shown]);
  // A selected entry's group must exist for its row to take focus.
  const visible = shown || rows.selectedId !== null;
  return (
    <Box
      ref={ref}
      data-day-group={group.day}
      sx={{ mb: 2.5, minHeight: visible ? undefined : HEADING_PX + ROW_ESTIMATE_PX * group.entries.length }}
    >
      <Box sx={{ display: "flex", justifyContent: "space-between", alignItems: "baseline", mb: 0.75 }}>
        <Typography
          level="body-xs"
          sx={{
            textTransform: "uppercase",
            fontWeight: 700,
            letterSpacing: "0.06em",
            fontSize: "0.7rem",
            color: "text.secondary",
          }}
        >
          {group.heading}
        </Typography>
        <Typography level="body-xs" sx={{ fontWeight: 600, fontSize: "0.7rem" }}>
          {formatDuration(group.totalSec)}
        </Typography>
      </Box>
      {visible && <EntryList entries={group.entries} label={group.heading} {...rows} />}
    </Box>
  );
});

/**
 * Only the group holding the selected entry hears of the selection and the click pulse, so that
 * selecting a row re-renders one group, not a year of them.
 */
export function DayGroupList({ groups, selectedId, clickPulse, ...rows }: Shared & { groups: DayGroup[] }) {
  const dayOf = useMemo(() => {
    const map = new Map<string, string>();
    for (const g of groups) for (const e of g.entries) map.set(entryId(e), g.day);
    return map;
  }, [groups]);
  const selectedDay = selectedId === null ? null : (dayOf.get(selectedId) ?? null);
  return (
    <>
      {groups.map((g, i) => {
        const holds = g.day === selectedDay;
        return (
          <DayGroupView
            key={g.day}
            group={g}
            eager={i < EAGER_GROUPS}
            selectedId={holds ? selectedId : null}
            clickPulse={holds ? clickPulse : 0}
            {...rows}
          />
        );
      })}
    </>
  );
}
