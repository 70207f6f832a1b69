// The running timer's comment as an editable note, saved 400 ms after the last change.
import { useCallback, useEffect, useRef, useState } from "react";
import { updateTimerComment } from "../api/commands";

export const NOTE_DEBOUNCE_MS = 400;

export function useRunningTimerNote(comment: string | null, isRunning: boolean) {
  const [typed, setTyped] = useState<string | null>(null);
  const focused = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef("");

  const send = useCallback((text: string) => {
    // A failed save is not reported: the note keeps the text and the next change sends it.
    updateTimerComment(text.trim() === "" ? null : text).catch(() => undefined);
  }, []);

  const flush = useCallback(() => {
    if (timer.current === null) return;
    clearTimeout(timer.current);
    timer.current = null;
    send(latest.current);
  }, [send]);

  const setNote = useCallback(
    (text: string) => {
      latest.current = text;
      setTyped(text);
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        timer.current = null;
        send(latest.current);
      }, NOTE_DEBOUNCE_MS);
    },
    [send],
  );

  const onFocus = useCallback(() => {
    focused.current = true;
  }, []);
  const onBlur = useCallback(() => {
    focused.current = false;
    flush();
    setTyped(null);
  }, [flush]);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  // While the field is focused or a save waits, what the user typed wins over the core's value.
  const note = !isRunning ? "" : typed !== null ? typed : (comment ?? "");
  return { note, setNote, onFocus, onBlur, flush };
}
