// The channel registry against a fake client at the channel layer (the realtime wire is not
// served by the fake backend).
import type { SupabaseClient } from "@supabase/supabase-js";
import { describe, expect, it, vi } from "vitest";
import { RealtimeChannels } from "./realtime";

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
  return { client: client as unknown as SupabaseClient, made, removed };
}

describe("realtime channels", () => {
  it("keeps the first handler of a name and makes no second channel", () => {
    const { client, made } = fakeClient();
    const channels = new RealtimeChannels(() => client);
    const first = vi.fn();
    const second = vi.fn();
    channels.subscribeToTimer("u1", first);
    channels.subscribeToTimer("u1", second);
    expect(made.map((m) => m.name)).toEqual(["timer-u1"]);
    expect(made[0].filter).toEqual({ event: "*", schema: "public", table: "active_timer", filter: "id=eq.u1" });
    made[0].handler({ new: { id: "u1", is_running: true } });
    made[0].handler({ new: {} });
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).not.toHaveBeenCalled();
  });

  it("runs the joined callback on every join and filters each table by its user column", () => {
    const { client, made } = fakeClient();
    const channels = new RealtimeChannels(() => client);
    const joined = vi.fn();
    channels.subscribeToTimer("u1", () => undefined, joined);
    channels.subscribeToConfig("u1", () => undefined);
    channels.subscribeToDrafts("u1", () => undefined);
    channels.subscribeToFavorites("u1", () => undefined);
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

  it("removes the config channel alone, and every channel at logout", () => {
    const { client, removed } = fakeClient();
    const channels = new RealtimeChannels(() => client);
    channels.subscribeToConfig("u1", () => undefined);
    channels.subscribeToDrafts("u1", () => undefined);
    channels.unsubscribeFromConfig("u1");
    expect(channels.isConfigSubscribed("u1")).toBe(false);
    expect(channels.isDraftsSubscribed("u1")).toBe(true);
    channels.unsubscribeAll();
    expect(removed).toEqual(["config-u1", "drafts-u1"]);
    expect(channels.isDraftsSubscribed("u1")).toBe(false);
  });
});
