// A row's field texts and their writes: typing couples the fields, leaving the row's group of
// fields saves what was typed (or puts the stored values back), Escape cancels, and a day chosen
// for the row moves it. One write of a row runs at a time: the row is busy while one runs, and a
// day chosen meanwhile waits for it and moves the values it saved.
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
  /** A write of the entry started elsewhere is in flight. */
  externalBusy: boolean;
  save: SaveFields;
  onSaved: () => void;
  onMoved: (startedAtMs: EpochMs) => void;
  onFailed: (reason: string) => void;
}

/** What a write left stored, or null when it failed (the stored values stand). */
type Written = Stored | null;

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
  const running = useRef<Promise<Written> | null>(null);
  const [writing, setWriting] = useState(false);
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

  /** The row's write in flight is this one until it settles. */
  const track = useCallback((write: Promise<Written>) => {
    running.current = write;
    setWriting(true);
    void write.finally(() => {
      if (running.current !== write) return;
      running.current = null;
      setWriting(false);
    });
  }, []);

  const failed = useCallback(
    (err: unknown): Written => {
      // A refused write shows the stored values again, never the typed ones as if saved.
      restore();
      latest.current.options.onFailed(userErrorText(err));
      return null;
    },
    [restore],
  );

  const commit = useCallback(() => {
    const { state: now, options: opts } = latest.current;
    if (escaped.current) {
      escaped.current = false;
      return;
    }
    if (running.current || opts.externalBusy) return;
    const c = commitFields(now.texts, now.typed, opts.stored);
    if (c.kind === "none") {
      if (now.typed.last !== null) restore();
      return;
    }
    if (c.kind === "restore") return restore();
    setState((s) => ({ ...s, typed: NOTHING_TYPED, texts: { ...c.texts, duration: formatDuration(c.durationSec) } }));
    const saved: Stored = { startMs: c.startedAtMs ?? opts.stored.startMs, durationSec: c.durationSec };
    track(
      opts.save({ startedAtMs: c.startedAtMs, durationSec: c.durationSec }).then(() => {
        latest.current.options.onSaved();
        return saved;
      }, failed),
    );
  }, [restore, track, failed]);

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
   * Moves the entry to another day at its clock time: the date field shows the day at once and
   * the stored one again when the write fails. Texts typed and not yet saved are saved first; a
   * write in flight is waited for, and the move carries the start and duration it saved.
   */
  const moveToDay = useCallback(
    (day: string, write: (startedAtMs: EpochMs, durationSec: number) => Promise<unknown>) => {
      if (latest.current.options.externalBusy) return;
      if (!running.current) commit();
      const before = running.current;
      const stored = latest.current.options.stored;
      if (!before && movedToDay(day, stored.startMs) === stored.startMs) return;
      setTexts((t) => ({ ...t, date: day }));
      const move = async (base: Written): Promise<Written> => {
        // The edit before it was refused: its values are back, and the day waits for a new choice.
        if (!base) return null;
        const next = movedToDay(day, base.startMs);
        if (next === base.startMs) return base;
        setTexts((t) => ({ ...t, date: day }));
        try {
          await write(next, base.durationSec);
        } catch (err) {
          return failed(err);
        }
        latest.current.options.onMoved(next);
        return { startMs: next, durationSec: base.durationSec };
      };
      track((before ?? Promise.resolve<Written>(stored)).then(move));
    },
    [commit, failed, setTexts, track],
  );

  const busy = writing || options.externalBusy;
  return { texts: state.texts, busy, onType, onGroupBlur, onFieldKeyDown, restore, moveToDay };
}
