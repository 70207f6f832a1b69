// The Time Log's side of the day timeline: entries shown at their new place while a write of
// them is in flight, the writes themselves, and the id swap when Jira gives a worklog its id.
import dayjs from "dayjs";
import { useCallback, useMemo, useRef, useState } from "react";
import { useUpdateWorklogDynamic } from "../../hooks/queries";
import { entryId } from "../../shared/helpers";
import type { EpochMs, FillGapRequest, LogEntry } from "../../shared/types";
import type { TimelineOverride } from "./entries";

export interface OverlapFixItem {
  entryId: string;
  newStartMs: EpochMs;
  newEndMs: EpochMs;
}

const renamed = <T>(map: ReadonlyMap<string, T>, from: string, to: string): Map<string, T> => {
  const next = new Map(map);
  const value = next.get(from);
  next.delete(from);
  if (value !== undefined) next.set(to, value);
  return next;
};

/** The fill-gap request for a free stretch of a day. */
export function fillGapRequest(startMs: EpochMs, endMs: EpochMs): FillGapRequest {
  const minutes = Math.round((endMs - startMs) / 60_000);
  return {
    dateStr: dayjs(startMs).format("YYYY-MM-DD"),
    gapStartTime: dayjs(startMs).format("HH:mm"),
    gapEndTime: dayjs(endMs).format("HH:mm"),
    gapMinutes: minutes,
    durationMinutes: minutes,
  };
}

export function useTimelineEdits(entries: LogEntry[]) {
  const [overrides, setOverrides] = useState<ReadonlyMap<string, TimelineOverride>>(new Map());
  const [inFlight, setInFlight] = useState<readonly string[]>([]);
  const update = useUpdateWorklogDynamic();
  const { mutateAsync } = update;
  const byId = useMemo(() => new Map(entries.map((e) => [entryId(e), e])), [entries]);
  // Jira's ids of worklogs that had a temporary one: a write that began under the temporary id
  // settles under the id the entry has by then.
  const renames = useRef(new Map<string, string>());
  const currentId = useCallback((id: string) => renames.current.get(id) ?? id, []);

  const run = useCallback(
    (items: OverlapFixItem[]) => {
      if (items.length === 0) return Promise.resolve();
      const ids = items.map((i) => i.entryId);
      setOverrides((prev) => {
        const next = new Map(prev);
        for (const i of items)
          next.set(i.entryId, { started: i.newStartMs, durationSec: Math.round((i.newEndMs - i.newStartMs) / 1000) });
        return next;
      });
      setInFlight((prev) => [...prev, ...ids.filter((id) => !prev.includes(id))]);
      let failure: unknown = null;
      const writes = items.map((i) => {
        const e = byId.get(i.entryId);
        if (!e || e.kind !== "jira") return Promise.resolve();
        return mutateAsync({
          issueId: e.entry.issueId,
          worklogId: e.entry.id,
          durationSec: Math.round((i.newEndMs - i.newStartMs) / 1000),
          startedAtMs: i.newStartMs,
          comment: e.entry.comment ?? null,
        }).then(
          () => undefined,
          (reason: unknown) => {
            failure ??= reason;
          },
        );
      });
      // Every write settles before the overrides go, so a refused entry is shown at its stored
      // place; the first refusal then rejects, so that the timeline can say why.
      return Promise.all(writes).then(() => {
        const settled = ids.map(currentId);
        setOverrides((prev) => {
          const next = new Map(prev);
          for (const id of settled) next.delete(id);
          return next;
        });
        setInFlight((prev) => prev.filter((id) => !settled.includes(id)));
        if (failure !== null) throw failure;
      });
    },
    [byId, mutateAsync, currentId],
  );

  const onArrowClick = useCallback(
    (id: string, newStartMs: EpochMs, newEndMs: EpochMs) => {
      if (byId.get(id)?.kind !== "jira") return Promise.resolve();
      return run([{ entryId: id, newStartMs, newEndMs }]);
    },
    [byId, run],
  );

  const onOverlapFix = useCallback((items: OverlapFixItem[]) => run(items), [run]);

  /** Jira gave a worklog created under a temporary id its own id. */
  const reconcile = useCallback((tempId: string, realId: string) => {
    if (tempId === realId) return;
    renames.current.set(tempId, realId);
    // A temporary id is renamed once; a rename of its new id later carries on from there.
    for (const [from, to] of renames.current) if (to === tempId) renames.current.set(from, realId);
    setOverrides((prev) => (prev.has(tempId) ? renamed(prev, tempId, realId) : prev));
    setInFlight((prev) => (prev.includes(tempId) ? prev.map((id) => (id === tempId ? realId : id)) : prev));
  }, []);

  return { overrides, inFlight, onArrowClick, onOverlapFix, reconcile };
}
