import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeCore } from "../../test/fake-core";
import { setSystemDark } from "../../test/media";
import { applyRemotePalette, choosePalette, useChooseMode } from "../../theme/appearance";
import { ThemeRoot } from "../../theme/theme-root";
import { AppIconFollower } from "./app-icon-follower";

let core: FakeCore;
const icons = () => core.callsOf("set_app_icon").map((c) => c.args);

beforeEach(() => {
  core = new FakeCore().install();
  setSystemDark(true);
});

describe("app icon", () => {
  let choose: ReturnType<typeof useChooseMode>;
  function Chooser() {
    choose = useChooseMode();
    return null;
  }
  const mount = () =>
    render(
      <ThemeRoot page="main">
        <AppIconFollower />
        <Chooser />
      </ThemeRoot>,
    );

  it.each<[string, Record<string, string>, Record<string, unknown>]>([
    ["nothing stored on a dark system", {}, { palette: "quillo", dark: true, mode: "system" }],
    ["a stored palette", { "color-palette": "oru" }, { palette: "oru", dark: true, mode: "system" }],
    [
      "a stored light mode",
      { "color-palette": "love", "joy-mode": "light" },
      { palette: "love", dark: false, mode: "light" },
    ],
  ])("follows %s once when the window starts", (_name, stored, expected) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    mount();
    expect(icons()).toEqual([expected]);
  });

  it("follows a palette and a mode chosen here, not those from another device", () => {
    mount();
    core.calls.length = 0;
    act(() => choosePalette("love"));
    act(() => applyRemotePalette("nordic"));
    act(() => choose("light", { remote: true }));
    act(() => choose("dark"));
    expect(icons()).toEqual([
      { palette: "love", dark: true, mode: "system" },
      { palette: "nordic", dark: true, mode: "dark" },
    ]);
  });

  it("asks for no icon once the window's follower is gone", () => {
    const page = mount();
    page.unmount();
    core.calls.length = 0;
    choosePalette("czech");
    expect(icons()).toEqual([]);
  });
});
