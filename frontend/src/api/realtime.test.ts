// The channel registry against a fake client at the channel layer (the realtime wire is not
// served by the fake backend).
import { describe, expect, it, vi } from "vitest";
import type { BackendDatabase } from "./backend-database";
import { RealtimeChannels } from "./realtime";

type ChannelClient = Pick<BackendDatabase, "channel" | "removeChannel">;

function fakeClient() {
  type Made = { name: string; filter: unknown; handler: (p: unknown) => void; joined: (s: string) => void };
  const made: Made[] = [];
  const removed: string[] = [];
  const client = {
    channel(name: string) {
      const entry: Made = { name, filter: null, handler: () => undefined, joined: () => undefined };
      const channel = {
        on(_type: string, filter: unknown, handler: (p: unknown) => void) {
          entry.filter = filter;
          entry.handler = handler;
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
    expect(made[0].filter).toEqual({ event: "*", schema: "public", table: "active_timer", filter: "id=eq.u1" });
    made[0].handler({ new: { id: "u1", is_running: true } });
    made[0].handler({ new: {} });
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
    expect(made.map((m) => (m.filter as { filter: string; event: string }).filter)).toEqual([
      "id=eq.u1",
      "id=eq.u1",
      "user_id=eq.u1",
      "user_id=eq.u1",
    ]);
    expect((made[1].filter as { event: string }).event).toBe("UPDATE");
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
