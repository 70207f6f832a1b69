// A row's field texts and their commits: typing couples the fields, leaving the row's group of
// fields saves what was typed (or puts the stored values back), Escape cancels.
import { useCallback, useLayoutEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";
import { filterTimeInput, formatDuration, userErrorText } from "../../../shared/helpers";
import type { EpochMs } from "../../../shared/types";
import {
  commitFields,
  movedToDay,
  NOTHING_TYPED,
  storedTexts,
  typeInto,
  type FieldTexts,
  type Stored,
  type Typed,
} from "./fields";

export type SaveFields = (values: { startedAtMs: EpochMs | null; durationSec: number }) => Promise<unknown>;

export interface RowFieldsOptions {
  stored: Stored;
  busy: boolean;
  save: SaveFields;
  onSaved: () => void;
  onFailed: (reason: string) => void;
}

interface FieldState {
  texts: FieldTexts;
  typed: Typed;
  /** The stored values the texts were last set from. */
  from: Stored;
}

const fresh = (stored: Stored): FieldState => ({ texts: storedTexts(stored), typed: NOTHING_TYPED, from: stored });

export function useRowFields(options: RowFieldsOptions) {
  const { startMs, durationSec } = options.stored;
  const [state, setState] = useState<FieldState>(() => fresh(options.stored));
  // The stored values come back whenever the entry's start or duration changes.
  if (state.from.startMs !== startMs || state.from.durationSec !== durationSec)
    setState(fresh({ startMs, durationSec }));
  const escaped = useRef(false);
  const latest = useRef({ state, options });
  useLayoutEffect(() => {
    latest.current = { state, options };
  });

  const restore = useCallback(() => setState(fresh(latest.current.options.stored)), []);
  const setTexts = useCallback(
    (change: (t: FieldTexts) => FieldTexts) => setState((s) => ({ ...s, texts: change(s.texts) })),
    [],
  );

  const onType = useCallback((field: "start" | "end" | "duration", raw: string) => {
    const text = field === "duration" ? raw : filterTimeInput(raw);
    setState((s) => ({ ...s, ...typeInto(s.texts, s.typed, field, text, s.from) }));
  }, []);

  const commit = useCallback(() => {
    const { state: now, options: opts } = latest.current;
    if (escaped.current) {
      escaped.current = false;
      return;
    }
    if (opts.busy) return;
    const c = commitFields(now.texts, now.typed, opts.stored);
    if (c.kind === "none") {
      if (now.typed.last !== null) restore();
      return;
    }
    if (c.kind === "restore") return restore();
    setState((s) => ({ ...s, typed: NOTHING_TYPED, texts: { ...c.texts, duration: formatDuration(c.durationSec) } }));
    opts.save({ startedAtMs: c.startedAtMs, durationSec: c.durationSec }).then(
      () => latest.current.options.onSaved(),
      (err: unknown) => {
        // A refused edit shows the stored values again, never the typed ones as if saved.
        restore();
        latest.current.options.onFailed(userErrorText(err));
      },
    );
  }, [restore]);

  /** Focus left the group of fields for somewhere outside it. */
  const onGroupBlur = useCallback(
    (e: FocusEvent<HTMLElement>) => {
      const to = e.relatedTarget as Node | null;
      if (to && e.currentTarget.contains(to)) return;
      commit();
    },
    [commit],
  );

  const onFieldKeyDown = useCallback(
    (e: KeyboardEvent<HTMLInputElement>) => {
      if (e.key === "Enter") {
        e.preventDefault();
        e.currentTarget.blur();
      } else if (e.key === "Escape") {
        escaped.current = true;
        restore();
        e.currentTarget.blur();
      }
    },
    [restore],
  );

  /**
   * Moves the entry to another day at its stored clock time: the date field shows the day at once
   * and the stored one again when the write fails.
   */
  const moveToDay = useCallback(
    (day: string, write: (startedAtMs: EpochMs) => Promise<unknown>, onMoved: (startedAtMs: EpochMs) => void) => {
      const { stored, onFailed } = latest.current.options;
      const next = movedToDay(day, stored.startMs);
      if (next === stored.startMs) return;
      setTexts((t) => ({ ...t, date: day }));
      write(next).then(
        () => onMoved(next),
        (err: unknown) => {
          restore();
          onFailed(userErrorText(err));
        },
      );
    },
    [restore, setTexts],
  );

  return { texts: state.texts, setTexts, onType, onGroupBlur, onFieldKeyDown, restore, moveToDay };
}
