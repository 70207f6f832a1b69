// The channel registry against a fake client at the channel layer (the realtime wire is not
// served by the fake backend).
import { describe, expect, it, vi } from "vitest";
import type { BackendDatabase } from "./backend-database";
import { RealtimeChannels } from "./realtime";

type ChannelClient = Pick<BackendDatabase, "channel" | "removeChannel">;

function fakeClient() {
  type Made = { name: string; filters: unknown[]; handlers: ((p: unknown) => void)[]; joined: (s: string) => void };
  const made: Made[] = [];
  const removed: string[] = [];
  const client = {
    channel(name: string) {
      const entry: Made = { name, filters: [], handlers: [], joined: () => undefined };
      const channel = {
        on(_type: string, filter: unknown, handler: (p: unknown) => void) {
          entry.filters.push(filter);
          entry.handlers.push(handler);
          return channel;
        },
        subscribe(cb: (s: string) => void) {
          entry.joined = cb;
          made.push(entry);
          return { name };
        },
      };
      return channel;
    },
    removeChannel: async (channel: { name: string }) => void removed.push(channel.name),
  };
  // The client's part is loaded when `load` is settled; until then nothing is opened.
  let settle: { resolve: (c: ChannelClient) => void; reject: (e: Error) => void } | undefined;
  const loaded = new Promise<ChannelClient>((resolve, reject) => (settle = { resolve, reject }));
  return {
    client: () => loaded,
    load: () => settle!.resolve(client as unknown as ChannelClient),
    fail: () => settle!.reject(new Error("chunk missing")),
    made,
    removed,
  };
}

/** Lets the loaded client's callbacks run. */
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A registry whose client is loaded already. */
async function loadedChannels() {
  const fake = fakeClient();
  fake.load();
  return { ...fake, channels: new RealtimeChannels(fake.client) };
}

describe("realtime channels", () => {
  it("keeps the first handler of a name and makes no second channel", async () => {
    const { channels, made } = await loadedChannels();
    const first = vi.fn();
    const second = vi.fn();
    channels.subscribeToTimer("u1", first);
    channels.subscribeToTimer("u1", second);
    await settled();
    expect(made.map((m) => m.name)).toEqual(["timer-u1"]);
    expect(made[0].filters).toEqual([{ event: "*", schema: "public", table: "active_timer", filter: "id=eq.u1" }]);
    made[0].handlers[0]({ new: { id: "u1", is_running: true } });
    made[0].handlers[0]({ new: {} });
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).not.toHaveBeenCalled();
  });

  it("runs the joined callback on every join and filters each table by its user column", async () => {
    const { channels, made } = await loadedChannels();
    const joined = vi.fn();
    channels.subscribeToTimer("u1", () => undefined, joined);
    channels.subscribeToConfig("u1", () => undefined);
    channels.subscribeToDrafts("u1", () => undefined);
    channels.subscribeToFavorites("u1", () => undefined);
    await settled();
    made[0].joined("SUBSCRIBED");
    made[0].joined("CHANNEL_ERROR");
    made[0].joined("SUBSCRIBED");
    expect(joined).toHaveBeenCalledTimes(2);
    expect(made.map((m) => (m.filters[0] as { filter: string; event: string }).filter)).toEqual([
      "id=eq.u1",
      "id=eq.u1",
      "user_id=eq.u1",
      "user_id=eq.u1",
    ]);
    expect((made[1].filters[0] as { event: string }).event).toBe("UPDATE");
  });

  it("refetches a list on any removal of its table, whose event names no account", async () => {
    const { channels, made } = await loadedChannels();
    const drafts = vi.fn();
    const favorites = vi.fn();
    channels.subscribeToDrafts("u1", drafts);
    channels.subscribeToFavorites("u1", favorites);
    await settled();
    for (const [entry, table] of [
      [made[0], "draft_worklogs"],
      [made[1], "favorite_issues"],
    ] as const) {
      expect(entry.filters).toEqual([
        { event: "*", schema: "public", table, filter: "user_id=eq.u1" },
        { event: "DELETE", schema: "public", table },
      ]);
      // What a removal carries: the opaque row id in the old record, an empty new one.
      entry.handlers[1]({ eventType: "DELETE", new: {}, old: { row_id: "5f0c6f1e-8d1b-4c8e-9d35-0b4a3f2e1a77" } });
    }
    expect(drafts).toHaveBeenCalledTimes(1);
    expect(favorites).toHaveBeenCalledTimes(1);
  });

  it("removes the config channel alone, and every channel at logout", async () => {
    const { channels, removed } = await loadedChannels();
    channels.subscribeToConfig("u1", () => undefined);
    channels.subscribeToDrafts("u1", () => undefined);
    await settled();
    channels.unsubscribeFromConfig("u1");
    expect(channels.isConfigSubscribed("u1")).toBe(false);
    expect(channels.isDraftsSubscribed("u1")).toBe(true);
    channels.unsubscribeAll();
    await settled();
    expect(removed).toEqual(["config-u1", "drafts-u1"]);
    expect(channels.isDraftsSubscribed("u1")).toBe(false);
  });

  it("registers a name at once and opens it when the client is loaded, unless it was removed first", async () => {
    const { client, load, made, removed } = fakeClient();
    const channels = new RealtimeChannels(client);
    channels.subscribeToTimer("u1", () => undefined);
    channels.subscribeToConfig("u1", () => undefined);
    channels.subscribeToConfig("u1", () => undefined);
    expect(channels.isTimerSubscribed("u1")).toBe(true);
    expect(channels.isConfigSubscribed("u1")).toBe(true);
    channels.unsubscribeFromConfig("u1");
    await settled();
    expect(made).toEqual([]);
    load();
    await settled();
    expect(made.map((m) => m.name)).toEqual(["timer-u1"]);
    expect(removed).toEqual([]);
    expect(channels.isConfigSubscribed("u1")).toBe(false);
  });

  it("drops a name whose client failed to load, so that it can be subscribed again", async () => {
    const failing = fakeClient();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    let current = failing;
    const channels = new RealtimeChannels(() => current.client());
    channels.subscribeToDrafts("u1", () => undefined);
    failing.fail();
    await settled();
    expect(channels.isDraftsSubscribed("u1")).toBe(false);
    expect(warn).toHaveBeenCalledWith("[realtime] channel drafts-u1 not opened:", "chunk missing");
    warn.mockRestore();
    current = fakeClient();
    current.load();
    channels.subscribeToDrafts("u1", () => undefined);
    await settled();
    expect(current.made.map((m) => m.name)).toEqual(["drafts-u1"]);
  });
});
