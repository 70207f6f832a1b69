import { fireEvent, screen, waitFor } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FakeCore } from "../../test/fake-core";
import { startViewWorld, type ViewWorld } from "../../test/view-world";
import { AppShell } from "./app-shell";

// The first render of a file loads the component library; a loaded machine takes seconds for it.

let world: ViewWorld;
beforeAll(async () => {
  world = await startViewWorld();
});
afterAll(() => world.stop());

describe("the refresh after a stop", () => {
  it("reads every range the window holds once, on the core's worklog-saved", async () => {
    const core: FakeCore = world.freshCore();
    core.configured = true;
    core.timer = { issueKey: "ABC-1", issueId: "10001", startedAt: Date.now() - 5 * 60_000, comment: null };
    const { client } = world.mount(<AppShell jiraConnected onForgotConfig={() => undefined} />);
    const rangeReads = () => core.callsOf("get_worklog_range").length;
    const settled = () => expect(client.isFetching()).toBe(0);
    const stop = await screen.findByRole("button", { name: "Stop" });
    await waitFor(() => expect(rangeReads()).toBeGreaterThan(0));
    await waitFor(settled);
    // The ranges held before the stop; a view the shell mounts meanwhile reads its own first.
    const held = client
      .getQueryCache()
      .findAll({ queryKey: ["worklog-range"] })
      .map((q) => `${String(q.queryKey[1])}..${String(q.queryKey[2])}`);
    const before = rangeReads();

    fireEvent.click(stop);
    await screen.findByText("Worklog saved");
    await waitFor(() => expect(screen.queryByRole("button", { name: "Stop" })).toBeNull());
    await waitFor(settled);
    const readsAfter = core
      .callsOf("get_worklog_range")
      .slice(before)
      .map((c) => `${String(c.args?.startDate)}..${String(c.args?.endDate)}`)
      .filter((range) => held.includes(range));
    expect(held.length).toBeGreaterThan(0);
    expect(readsAfter.sort()).toEqual([...held].sort());
  });
});
