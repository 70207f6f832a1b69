import { act, render, renderHook, screen } from "@testing-library/react";
import { useColorScheme } from "@mui/joy/styles";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeCore } from "../test/fake-core";
import { setSystemDark } from "../test/media";
import { dispatchPaletteChange } from "./storage";
import { ThemeRoot, type PageKind } from "./theme-root";
import { usePalette } from "./use-palette";

let core: FakeCore;
beforeEach(() => {
  core = new FakeCore().install();
});

function Probe() {
  const { mode } = useColorScheme();
  const primary = getComputedStyle(document.documentElement).getPropertyValue("--joy-palette-primary-500").trim();
  return <span data-testid="probe" data-mode={mode} data-primary={primary} data-palette={usePalette()} />;
}

const renderRoot = (page: PageKind) =>
  render(
    <ThemeRoot page={page}>
      <Probe />
    </ThemeRoot>,
  );

// The theme's CSS variables of the active palette, as the page's style sheets define them.
const pageCss = () =>
  [...document.querySelectorAll("style")]
    .map((s) => s.textContent ?? "")
    .join("\n")
    .replace(/\s/g, "");

describe("theme root", () => {
  it("themes the page with the stored palette and follows the other window's storage event", () => {
    localStorage.setItem("color-palette", "love");
    renderRoot("popover");
    expect(pageCss()).toContain("--joy-palette-primary-500:#c2185b");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "color-palette", newValue: "czech" }));
    });
    expect(pageCss()).toContain("--joy-palette-primary-500:#11457e");
  });

  it("ignores a storage event of a removed palette key", () => {
    localStorage.setItem("color-palette", "love");
    renderRoot("popover");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "color-palette", newValue: null }));
    });
    expect(pageCss()).toContain("--joy-palette-primary-500:#c2185b");
  });

  it("follows palette-change in the main window only", () => {
    renderRoot("main");
    act(() => dispatchPaletteChange("halloween"));
    expect(pageCss()).toContain("--joy-palette-primary-500:#ff5625");
    expect(screen.getByTestId("probe").dataset.palette).toBe("halloween");
  });

  it("does not follow palette-change in the popover", () => {
    localStorage.setItem("color-palette", "love");
    renderRoot("popover");
    act(() => dispatchPaletteChange("halloween"));
    expect(pageCss()).toContain("--joy-palette-primary-500:#c2185b");
    expect(pageCss()).not.toContain("--joy-palette-primary-500:#ff5625");
  });

  it("usePalette stops listening when its view unmounts", () => {
    const added = vi.spyOn(window, "addEventListener");
    const removed = vi.spyOn(window, "removeEventListener");
    const { unmount } = renderHook(() => usePalette());
    const listener = added.mock.calls.find(([type]) => type === "palette-change")?.[1];
    expect(listener).toBeDefined();
    unmount();
    expect(removed.mock.calls.some(([type, fn]) => type === "palette-change" && fn === listener)).toBe(true);
    added.mockRestore();
    removed.mockRestore();
  });

  it.each<PageKind>(["main", "popover"])("asks the core for nothing in the %s window", (page) => {
    renderRoot(page);
    expect(core.calls).toEqual([]);
  });

  it("starts in the system mode and takes a valid mode from the other window", () => {
    renderRoot("popover");
    expect(screen.getByTestId("probe").dataset.mode).toBe("system");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "joy-mode", newValue: "dark" }));
    });
    expect(screen.getByTestId("probe").dataset.mode).toBe("dark");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "joy-mode", newValue: "sepia" }));
    });
    expect(screen.getByTestId("probe").dataset.mode).toBe("dark");
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "joy-mode", newValue: null }));
    });
    expect(screen.getByTestId("probe").dataset.mode).toBe("system");
  });

  it("declares the font and the window's rounded root", () => {
    renderRoot("popover");
    const css = pageCss();
    expect(css).toContain('font-family:"Outfit"');
    expect(css).toContain("font-weight:100900");
    expect(css).toContain("font-display:block");
    expect(css).toContain("#root{border-radius:14px");
  });
});

describe("pre-paint script of the main page", () => {
  const html = readFileSync(resolve(__dirname, "../../index.html"), "utf8");
  const script = /<script>([\s\S]*?)<\/script>/.exec(html)![1].replace("__QUILLO_DEFAULT_PALETTE__", "quillo");
  const run = () => new Function(script)();

  it.each<[string, Record<string, string>, boolean, Record<string, unknown>]>([
    ["nothing stored on a dark system", {}, true, { palette: "quillo", dark: true, mode: "system" }],
    ["light mode on a dark system", { "joy-mode": "light" }, true, { palette: "quillo", dark: false, mode: "light" }],
    [
      "a stored palette and dark mode",
      { "color-palette": "love", "joy-mode": "dark" },
      false,
      { palette: "love", dark: true, mode: "dark" },
    ],
    [
      "empty values",
      { "color-palette": "", "joy-mode": "" },
      false,
      { palette: "quillo", dark: false, mode: "system" },
    ],
  ])("sends the icon request for %s", (_name, stored, systemDark, expected) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    setSystemDark(systemDark);
    run();
    expect(core.calls).toEqual([{ cmd: "set_app_icon", args: expected }]);
  });

  it("runs without a bridge and swallows every failure", () => {
    delete window.__QUILLO_BRIDGE__;
    expect(run).not.toThrow();
    const broken = new FakeCore();
    broken.invoke = () => {
      throw new Error("bridge broke");
    };
    broken.install();
    expect(run).not.toThrow();
  });

  it("is the page's first script and names the page", () => {
    expect(html).toContain("<title>Quillo</title>");
    expect(html).toContain('<html lang="en">');
    expect(html.indexOf("<script>")).toBeLessThan(html.indexOf('<script type="module"'));
  });
});
