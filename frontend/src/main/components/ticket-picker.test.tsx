import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { queryWrapper } from "../../test/query-wrapper";
import { renderInTheme } from "../../test/render";
import type { IssueRecord } from "../../shared/types";
import { ASSIGNED, issue, setUpPickerWorld } from "../../test/picker-world";
import { TicketPicker, type TicketPickerProps } from "./ticket-picker";

const world = setUpPickerWorld();

function renderPicker(props: Partial<TicketPickerProps> = {}) {
  const onChange = vi.fn<(issue: IssueRecord) => void>();
  const { wrapper: Providers } = queryWrapper();
  const view = renderInTheme(
    <Providers>
      <TicketPicker value={null} onChange={onChange} {...props} />
    </Providers>,
    "main",
  );
  return { onChange, view, input: screen.getByRole("combobox") as HTMLInputElement };
}

const optionTexts = () => screen.queryAllByRole("option").map((o) => o.textContent);

async function typeText(input: HTMLInputElement, text: string) {
  act(() => input.focus());
  fireEvent.change(input, { target: { value: text } });
  await waitFor(() => expect(screen.getByRole("listbox")).toBeTruthy());
}

describe("TicketPicker", () => {
  it("offers favourites and assigned issues under their group titles when opened without text", async () => {
    const { input } = renderPicker();
    fireEvent.mouseDown(input);
    await waitFor(() => expect(optionTexts()).toEqual(["QU-9 · Stand-up", "QU-7 · Release notes", "QU-2 · Review"]));
    const list = screen.getByRole("listbox");
    expect(within(list).getByText("Favourites")).toBeTruthy();
    expect(within(list).getByText("Assigned to me")).toBeTruthy();
    expect(input.placeholder).toBe("Type to search");
  });

  it("shows the list exactly as the hook builds it and chooses an issue, done or not", async () => {
    const { input, onChange } = renderPicker();
    await typeText(input, "QU-");
    await waitFor(() =>
      expect(optionTexts()).toEqual([
        "QU-12 · Fix login",
        "QU-120 · Login copy",
        "QU-7 · Release notes",
        "Search “QU-” in Jira",
      ]),
    );
    fireEvent.click(screen.getByRole("option", { name: /QU-7/ }));
    expect(onChange).toHaveBeenCalledWith(expect.objectContaining({ issueKey: "QU-7", statusCategory: "done" }));
  });

  it("starts the live search from the entry, which mouse-down and the keyboard never choose", async () => {
    let answer: (issues: IssueRecord[]) => void = () => undefined;
    world.jira = () => new Promise((resolve) => (answer = resolve));
    const { input, onChange } = renderPicker();
    await typeText(input, "Login");
    await waitFor(() => expect(optionTexts()).toEqual(["QU-120 · Login copy", "Search “Login” in Jira"]));
    const entry = screen.getByRole("option", { name: "Search “Login” in Jira" });
    expect(entry.getAttribute("aria-disabled")).toBe("true");

    // The keyboard passes over it: from the last issue the highlight wraps to the first.
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(input.getAttribute("aria-activedescendant")).toBe(screen.getAllByRole("option")[0].id);

    const down = fireEvent.mouseDown(entry);
    expect(down).toBe(false);
    fireEvent.click(entry);
    await waitFor(() => expect(screen.getByText("Searching Jira…")).toBeTruthy());
    expect(screen.getByText("QU-120 · Login copy")).toBeTruthy();
    act(() => answer([issue("QU-300", "Login page")]));
    await waitFor(() => expect(optionTexts()).toEqual(["QU-300 · Login page", "Jira: 1 result"]));
    expect(document.activeElement).toBe(input);
    expect(input.value).toBe("Login");
    expect(onChange).not.toHaveBeenCalled();
    expect(world.core.callsOf("search_jira_issues").map((c) => c.args?.query)).toEqual(["Login"]);
  });

  it("adds a favourite from the star without choosing the issue or closing the list", async () => {
    const { input, onChange } = renderPicker();
    fireEvent.mouseDown(input);
    // The favourites' answer first: until it comes, QU-7 is offered as an assigned issue with a
    // star of its own.
    await waitFor(() => expect(optionTexts()).toEqual(["QU-9 · Stand-up", "QU-7 · Release notes", "QU-2 · Review"]));
    await waitFor(() => expect(screen.getAllByRole("button", { name: "Remove from favourites" })).toHaveLength(2));
    const star = screen.getByRole("button", { name: "Add to favourites" });
    expect(within(screen.getByRole("option", { name: /QU-2/ })).getByRole("button")).toBe(star);
    expect(fireEvent.mouseDown(star)).toBe(false);
    fireEvent.click(star);
    await waitFor(() =>
      expect(world.backend.rows("favorite_issues").map((r) => r.issue_key)).toEqual(["QU-9", "QU-7", "QU-2"]),
    );
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole("listbox")).toBeTruthy();
    await waitFor(() => expect(screen.getAllByRole("button", { name: "Remove from favourites" })).toHaveLength(3));
  });

  it("says so when there is nothing to offer", async () => {
    world.backend.rows("favorite_issues").length = 0;
    world.core.handle("get_my_open_issues", () => []);
    const { input } = renderPicker();
    fireEvent.mouseDown(input);
    expect(await screen.findByText("No assigned issues")).toBeTruthy();
  });

  // Each row: the properties, and whether a labelled form field wraps the input.
  const forms: [name: string, props: Partial<TicketPickerProps>, label: string | null][] = [
    ["a labelled field by default", {}, "Ticket"],
    ["its own label", { label: "Move to" }, "Move to"],
    ["the bare input when inline", { inline: true, label: "Unused" }, null],
  ];
  it.each(forms)("renders %s", (_name, props, label) => {
    const { view } = renderPicker(props);
    const labels = [...view.container.querySelectorAll("label")].map((l) => l.textContent);
    expect(labels).toEqual(label ? [label] : []);
  });

  it("shows the chosen issue's label in the input and offers favourites again on the next search", async () => {
    function Chooser() {
      const [value, setValue] = useState<IssueRecord | null>(null);
      return <TicketPicker value={value} onChange={setValue} />;
    }
    const { wrapper: Providers } = queryWrapper();
    renderInTheme(
      <Providers>
        <Chooser />
      </Providers>,
      "main",
    );
    const input = screen.getByRole("combobox") as HTMLInputElement;
    await typeText(input, "Fix");
    fireEvent.click(await screen.findByRole("option", { name: /QU-12/ }));
    await waitFor(() => expect(input.value).toBe("QU-12 · Fix login"));
    fireEvent.mouseDown(input);
    await waitFor(() => expect(optionTexts()).toEqual(["QU-9 · Stand-up", "QU-7 · Release notes", "QU-2 · Review"]));
    expect(world.core.callsOf("search_issues_cache").map((c) => c.args?.query)).toEqual(["Fix"]);
  });

  it("marks a required field", () => {
    const { view, input } = renderPicker({ required: true });
    expect(view.container.querySelector("label")?.textContent).toMatch(/^Ticket\s*\*$/);
    expect(input.required).toBe(true);
  });
});

describe("TicketPicker in preview mode", () => {
  const chosen = ASSIGNED[1];

  it("draws the chosen issue over an empty input, offers favourites on a click and shows the value again on leaving", async () => {
    const { input, view } = renderPicker({ value: chosen, selectedValuePreview: true });
    const preview = () => view.container.querySelector("[data-ticket-preview]");
    expect(preview()?.textContent).toBe("QU-2 · Review");
    expect(input.value).toBe("");

    fireEvent.mouseDown(input);
    act(() => input.focus());
    await waitFor(() => expect(optionTexts()).toEqual(["QU-9 · Stand-up", "QU-7 · Release notes", "QU-2 · Review"]));
    expect(preview()).toBeNull();
    expect(input.value).toBe("");

    fireEvent.change(input, { target: { value: "Fix" } });
    await waitFor(() => expect(optionTexts()).toEqual(["QU-12 · Fix login", "Search “Fix” in Jira"]));
    act(() => input.blur());
    await waitFor(() => expect(preview()?.textContent).toBe("QU-2 · Review"));
    expect(input.value).toBe("");
  });

  it("chooses a new issue and keeps the search text empty", async () => {
    const { input, onChange } = renderPicker({ value: chosen, selectedValuePreview: true });
    act(() => input.focus());
    fireEvent.change(input, { target: { value: "Fix" } });
    // A pointer press comes before the click: it must not clear the search under the option.
    const option = await screen.findByRole("option", { name: /QU-12/ });
    fireEvent.mouseDown(option);
    fireEvent.click(await screen.findByRole("option", { name: /QU-12/ }));
    expect(onChange).toHaveBeenCalledWith(expect.objectContaining({ issueKey: "QU-12" }));
    expect(input.value).toBe("");
  });
});
