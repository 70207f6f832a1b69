import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { SlideDirection } from "../../shared/page-transitions";
import { SlideViews } from "./slide-views";

const views = { list: "list", edit: "edit" };
const left = (): SlideDirection => "left";
const slot = (key: string) => getComputedStyle(document.querySelector(`[data-slide-view=${key}]`)!);

describe("sliding views", () => {
  it.each([
    ["the settings sections lay the arriving view over the leaving one", false, ["1", "2"]],
    ["the connection views lay the leaving view over the arriving one", true, ["2", "1"]],
  ] as const)("%s", (_name, leavingOnTop, [leaving, arriving]) => {
    const page = render(<SlideViews active="list" views={views} directionOf={left} leavingOnTop={leavingOnTop} />);
    page.rerender(<SlideViews active="edit" views={views} directionOf={left} leavingOnTop={leavingOnTop} />);
    expect([slot("list").zIndex, slot("edit").zIndex]).toEqual([leaving, arriving]);
    expect(slot("list").animation).toMatch(/^pt-exit-left 240ms/);
    expect(slot("edit").animation).toMatch(/^pt-enter-left 240ms/);
  });
});
