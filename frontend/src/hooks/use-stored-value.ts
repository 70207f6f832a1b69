// Values a window keeps in local storage (view preferences, the tray's time format, the colour
// mode), followed across windows: a write in the other window reaches this one as the browser's
// "storage" event, a write in this window as the same event dispatched by its writer
// (`writeAnnounced` of the settings, the theme's writers). A clearing of the whole storage (an
// event without a key) reaches every key.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

/** Calls `onChange` with the key's stored value after every change of it; the latest handler is used. */
export function useStoredValueChange(key: string, onChange: (value: string | null) => void): void {
  const latest = useRef(onChange);
  useLayoutEffect(() => {
    latest.current = onChange;
  });
  useEffect(() => {
    const follow = (e: StorageEvent) => {
      if (e.key === key) latest.current(e.newValue);
      else if (e.key === null) latest.current(localStorage.getItem(key));
    };
    window.addEventListener("storage", follow);
    return () => window.removeEventListener("storage", follow);
  }, [key]);
}

/** The key's stored value (null when unset): read once per key, then followed. */
export function useStoredValue(key: string): string | null {
  const [held, setHeld] = useState(() => ({ key, value: localStorage.getItem(key) }));
  let current = held;
  if (held.key !== key) {
    current = { key, value: localStorage.getItem(key) };
    setHeld(current);
  }
  useStoredValueChange(key, (value) => setHeld({ key, value }));
  return current.value;
}
