import { fireEvent, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeCore } from "../../test/fake-core";
import { queryWrapper } from "../../test/query-wrapper";
import { renderInTheme } from "../../test/render";
import { AboutDialog } from "./about-dialog";

let fake = new FakeCore();
const core = () => fake;
beforeEach(() => {
  fake = new FakeCore().install();
});

function Harness({ onClose = () => {} }: { onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>Open about</button>
      <AboutDialog
        open={open}
        onClose={() => {
          onClose();
          setOpen(false);
        }}
      />
    </>
  );
}

function mount(onClose?: () => void) {
  const { wrapper: Wrapper } = queryWrapper();
  renderInTheme(
    <Wrapper>
      <Harness onClose={onClose} />
    </Wrapper>,
    "main",
  );
  fireEvent.click(screen.getByRole("button", { name: "Open about" }));
}

const versionCalls = () => core().callsOf("plugin:app|version").length;

// The first opening renders the dialog and its theme for the first time: slow on a loaded machine.
describe("AboutDialog", () => {
  it("shows the logo, the version, the tag line and the site", async () => {
    mount();
    const dialog = await screen.findByRole("dialog", { name: "About Quillo" });
    expect(dialog).toBeTruthy();
    expect(await screen.findByText("Version 1.0.9")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Quillo" })).toBeTruthy();
    expect(screen.getByText("Time tracker for Jira Cloud")).toBeTruthy();
    expect(screen.getByRole("link", { name: "quillo.app" })).toBeTruthy();
  });

  it("asks for the version again on every opening", async () => {
    mount();
    await screen.findByText("Version 1.0.9");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    core().handle("plugin:app|version", () => "1.1.0");
    fireEvent.click(screen.getByRole("button", { name: "Open about" }));
    expect(await screen.findByText("Version 1.1.0")).toBeTruthy();
    expect(versionCalls()).toBe(2);
  });

  it("shows an ellipsis when the version cannot be had", async () => {
    core().handle("plugin:app|version", () => {
      throw new Error("refused");
    });
    mount();
    await waitFor(() => expect(versionCalls()).toBe(1));
    expect(await screen.findByText("Version …")).toBeTruthy();
  });

  it("opens the site through the core, never in a browsing context of the page", async () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    mount();
    const link = await screen.findByRole("link", { name: "quillo.app" });
    expect(link.getAttribute("target")).toBeNull();
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(
      core()
        .callsOf("open_url")
        .map((c) => c.args),
    ).toEqual([{ url: "https://quillo.app/" }]);
    expect(open).not.toHaveBeenCalled();
  });

  // Each row: a way to close the dialog.
  const closers: [name: string, close: () => void][] = [
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["the Escape key", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" })],
  ];
  it.each(closers)("closes by %s", async (_name, close) => {
    const onClose = vi.fn();
    mount(onClose);
    await screen.findByText("Version 1.0.9");
    close();
    expect(onClose).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });
});
