import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeCore } from "../test/fake-core";
import { setSystemDark } from "../test/media";
import {
  applyRemotePalette,
  choosePalette,
  resetAppearance,
  setAppearanceChosenListener,
  useChooseMode,
} from "./appearance";
import { ThemeRoot } from "./theme-root";

let core: FakeCore;
let events: string[];
const chosen = vi.fn();
beforeEach(() => {
  core = new FakeCore().install();
  chosen.mockReset();
  setAppearanceChosenListener(chosen);
  events = [];
  const record = (e: Event) =>
    events.push(
      e.type === "storage"
        ? `storage:${(e as StorageEvent).key}=${(e as StorageEvent).newValue}`
        : `palette-change:${(e as CustomEvent).detail}`,
    );
  window.addEventListener("palette-change", record);
  window.addEventListener("storage", record);
  return () => {
    setAppearanceChosenListener(null);
    window.removeEventListener("palette-change", record);
    window.removeEventListener("storage", record);
  };
});

describe("palette writers", () => {
  it("a chosen palette is stored, tells the listener and this window's views, and asks the core nothing", () => {
    setSystemDark(true);
    choosePalette("love");
    expect(localStorage.getItem("color-palette")).toBe("love");
    expect(chosen.mock.calls).toEqual([["love", true, "system"]]);
    expect(core.calls).toEqual([]);
    expect(events).toEqual(["palette-change:love", "storage:color-palette=love"]);
  });

  it("a palette from another device is not told to the listener", () => {
    applyRemotePalette("nordic");
    expect(localStorage.getItem("color-palette")).toBe("nordic");
    expect(chosen).not.toHaveBeenCalled();
    expect(events).toEqual(["palette-change:nordic", "storage:color-palette=nordic"]);
  });

  it("signing out removes both keys and returns to the default palette", () => {
    localStorage.setItem("color-palette", "love");
    localStorage.setItem("joy-mode", "dark");
    resetAppearance();
    expect(localStorage.getItem("color-palette")).toBeNull();
    expect(localStorage.getItem("joy-mode")).toBeNull();
    expect(events).toEqual(["palette-change:quillo"]);
  });
});

describe("mode writer", () => {
  let choose: ReturnType<typeof useChooseMode>;
  function Chooser() {
    choose = useChooseMode();
    return null;
  }

  it("stores the mode and tells the listener of a mode chosen here", () => {
    localStorage.setItem("color-palette", "czech");
    render(
      <ThemeRoot page="popover">
        <Chooser />
      </ThemeRoot>,
    );
    act(() => choose("dark"));
    expect(localStorage.getItem("joy-mode")).toBe("dark");
    expect(chosen.mock.calls).toEqual([["czech", true, "dark"]]);
    act(() => choose("light", { remote: true }));
    expect(localStorage.getItem("joy-mode")).toBe("light");
    expect(chosen).toHaveBeenCalledTimes(1);
  });
});
