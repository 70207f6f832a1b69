import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeCore } from "../test/fake-core";
import { setSystemDark } from "../test/media";
import { applyRemotePalette, choosePalette, resetAppearance, useChooseMode } from "./appearance";
import { ThemeRoot } from "./ThemeRoot";

let core: FakeCore;
let events: string[];
beforeEach(() => {
  core = new FakeCore().install();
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
    window.removeEventListener("palette-change", record);
    window.removeEventListener("storage", record);
  };
});

describe("palette writers", () => {
  it("a chosen palette is stored, sets the icon and tells this window's views", () => {
    setSystemDark(true);
    choosePalette("love");
    expect(localStorage.getItem("color-palette")).toBe("love");
    expect(core.callsOf("set_app_icon").map((c) => c.args)).toEqual([{ palette: "love", dark: true, mode: "system" }]);
    expect(events).toEqual(["palette-change:love", "storage:color-palette=love"]);
  });

  it("a palette from another device changes no icon", () => {
    applyRemotePalette("nordic");
    expect(localStorage.getItem("color-palette")).toBe("nordic");
    expect(core.callsOf("set_app_icon")).toHaveLength(0);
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

  it("stores the mode and sends the icon for it", () => {
    localStorage.setItem("color-palette", "czech");
    render(
      <ThemeRoot page="popover">
        <Chooser />
      </ThemeRoot>,
    );
    act(() => choose("dark"));
    expect(localStorage.getItem("joy-mode")).toBe("dark");
    expect(core.callsOf("set_app_icon").at(-1)?.args).toEqual({ palette: "czech", dark: true, mode: "dark" });
    act(() => choose("light", { remote: true }));
    expect(localStorage.getItem("joy-mode")).toBe("light");
    expect(core.callsOf("set_app_icon")).toHaveLength(1);
  });
});
