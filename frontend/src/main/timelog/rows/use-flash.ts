import { useCallback, useEffect, useRef, useState } from "react";
import { FLASH_MS, type Flash } from "./parts";

/** A flash that clears itself 1400 ms after it began; a new one starts the sweep again. */
export function useFlash() {
  const [flash, setFlash] = useState<{ kind: Flash; serial: number }>({ kind: "none", serial: 0 });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const show = useCallback((kind: Exclude<Flash, "none">) => {
    if (timer.current) clearTimeout(timer.current);
    setFlash((f) => ({ kind, serial: f.serial + 1 }));
    timer.current = setTimeout(() => setFlash((f) => ({ kind: "none", serial: f.serial })), FLASH_MS);
  }, []);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return { flash: flash.kind, flashSerial: flash.serial, showFlash: show };
}
