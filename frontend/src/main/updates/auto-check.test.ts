import { afterEach, describe, expect, it, vi } from "vitest";
import { isAutoUpdateCheckEnabled, setAutoUpdateCheck } from "./auto-check";

afterEach(() => localStorage.clear());

describe("the automatic-check flag", () => {
  it.each<[string, string | null, boolean]>([
    ["absent", null, true],
    ["stored on", "true", true],
    ["stored off", "false", false],
    ["any other text", "no", true],
  ])("reads %s as %s", (_name, stored, enabled) => {
    if (stored !== null) localStorage.setItem("auto-check-updates", stored);
    expect(isAutoUpdateCheckEnabled()).toBe(enabled);
  });

  it.each([true, false])("stores %s, then tells the window", (enabled) => {
    const seen = vi.fn((event: Event) => [
      (event as CustomEvent<boolean>).detail,
      localStorage.getItem("auto-check-updates"),
    ]);
    window.addEventListener("auto-check-updates-changed", seen);
    setAutoUpdateCheck(enabled);
    window.removeEventListener("auto-check-updates-changed", seen);
    expect(seen).toHaveBeenCalledTimes(1);
    expect(seen.mock.results[0].value).toEqual([enabled, String(enabled)]);
  });
});
