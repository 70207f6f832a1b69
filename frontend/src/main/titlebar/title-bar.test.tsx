import { fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeCore } from "../../test/fake-core";
import { renderInTheme } from "../../test/render";
import { TitleBar } from "./title-bar";

let fake = new FakeCore();
const core = () => fake;
beforeEach(() => {
  fake = new FakeCore().install();
});

describe("TitleBar", () => {
  // Each row: the button and the window command it sends.
  const buttons: [label: string, command: string][] = [
    ["Minimize", "plugin:window|minimize"],
    ["Maximize", "plugin:window|toggle_maximize"],
    ["Close", "plugin:window|close"],
  ];
  it.each(buttons)("%s sends %s for the current window", (label, command) => {
    renderInTheme(<TitleBar />, "main");
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(
      core()
        .calls.filter((c) => c.cmd.startsWith("plugin:window"))
        .map((c) => c.cmd),
    ).toEqual([command]);
  });

  it("shows minimise, maximise and close in this order at the right end of a drag strip", () => {
    renderInTheme(<TitleBar />, "main");
    const names = screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"));
    expect(names).toEqual(["Minimize", "Maximize", "Close"]);
    const strip = screen.getByRole("button", { name: "Close" }).parentElement!;
    expect(strip.hasAttribute("data-drag-region")).toBe(true);
    expect(getComputedStyle(strip).justifyContent).toBe("flex-end");
    expect(getComputedStyle(strip).height).toBe("32px");
  });

  it("leaves out maximise with hideMaximize", () => {
    renderInTheme(<TitleBar hideMaximize />, "main");
    expect(screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual(["Minimize", "Close"]);
  });

  it("keeps the window as it is when the window call fails", async () => {
    core().handle("plugin:window|close", () => {
      throw new Error("window closed: main");
    });
    renderInTheme(<TitleBar />, "main");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await Promise.resolve();
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
  });
});
