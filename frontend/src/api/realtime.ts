// The account backend's row-change channels, one per name. A second subscription of a name that
// is already registered does nothing, so the first handler stays.
import type { RealtimeChannel, SupabaseClient } from "@supabase/supabase-js";
import { backend } from "./backend";

type Row = Record<string, unknown>;

interface ChannelSpec {
  table: string;
  event: "*" | "UPDATE";
  filter: string;
}

export class RealtimeChannels {
  private readonly channels = new Map<string, RealtimeChannel>();

  constructor(private readonly client: () => SupabaseClient = backend) {}

  private subscribe(name: string, spec: ChannelSpec, onPayload: (row: Row) => void, onJoined?: () => void): void {
    if (this.channels.has(name)) return;
    const channel = this.client()
      .channel(name)
      .on<Row>(
        "postgres_changes",
        { event: spec.event, schema: "public", table: spec.table, filter: spec.filter },
        (payload) => onPayload(("new" in payload ? payload.new : {}) as Row),
      )
      .subscribe((status: string) => {
        if (status === "SUBSCRIBED") onJoined?.();
      });
    this.channels.set(name, channel);
  }

  private remove(name: string): void {
    const channel = this.channels.get(name);
    if (!channel) return;
    this.channels.delete(name);
    void this.client().removeChannel(channel);
  }

  subscribeToTimer(uid: string, onRow: (row: Row) => void, onJoined?: () => void): void {
    this.subscribe(
      `timer-${uid}`,
      { table: "active_timer", event: "*", filter: `id=eq.${uid}` },
      (row) => {
        if (Object.keys(row).length > 0) onRow(row);
      },
      onJoined,
    );
  }

  subscribeToConfig(uid: string, onRow: (row: Row) => void): void {
    this.subscribe(`config-${uid}`, { table: "app_configuration", event: "UPDATE", filter: `id=eq.${uid}` }, (row) => {
      if (Object.keys(row).length > 0) onRow(row);
    });
  }

  subscribeToDrafts(uid: string, onChange: () => void): void {
    this.subscribe(`drafts-${uid}`, { table: "draft_worklogs", event: "*", filter: `user_id=eq.${uid}` }, () =>
      onChange(),
    );
  }

  subscribeToFavorites(uid: string, onChange: () => void): void {
    this.subscribe(`favorites-${uid}`, { table: "favorite_issues", event: "*", filter: `user_id=eq.${uid}` }, () =>
      onChange(),
    );
  }

  unsubscribeFromConfig(uid: string): void {
    this.remove(`config-${uid}`);
  }

  unsubscribeAll(): void {
    for (const name of [...this.channels.keys()]) this.remove(name);
  }

  isTimerSubscribed = (uid: string) => this.channels.has(`timer-${uid}`);
  isConfigSubscribed = (uid: string) => this.channels.has(`config-${uid}`);
  isDraftsSubscribed = (uid: string) => this.channels.has(`drafts-${uid}`);
  isFavoritesSubscribed = (uid: string) => this.channels.has(`favorites-${uid}`);
}

export const realtimeChannels = new RealtimeChannels();
