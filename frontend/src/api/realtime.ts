// The account backend's row-change channels, one per name. A second subscription of a name that
// is already registered does nothing, so the first handler stays. A name is registered at once;
// its channel opens once the backend's row-change part is loaded, and never when the name was
// removed before that.
import type { RealtimeChannel } from "@supabase/realtime-js";
import { errorMessage } from "../shared/helpers";
import { database } from "./backend";
import type { BackendDatabase } from "./backend-database";

type Row = Record<string, unknown>;

interface ChannelSpec {
  table: string;
  event: "*" | "UPDATE";
  filter: string;
}

type ChannelClient = Pick<BackendDatabase, "channel" | "removeChannel">;

interface Registered {
  /** The opened channel, or null when the name was removed first or the client failed to load. */
  channel: Promise<RealtimeChannel | null>;
}

export class RealtimeChannels {
  private readonly channels = new Map<string, Registered>();

  constructor(private readonly client: () => Promise<ChannelClient> = database) {}

  private subscribe(name: string, spec: ChannelSpec, onPayload: (row: Row) => void, onJoined?: () => void): void {
    if (this.channels.has(name)) return;
    const entry: Registered = {
      channel: this.client().then(
        (client) =>
          this.channels.get(name) !== entry
            ? null
            : client
                .channel(name)
                .on<Row>(
                  "postgres_changes",
                  { event: spec.event, schema: "public", table: spec.table, filter: spec.filter },
                  (payload) => onPayload(("new" in payload ? payload.new : {}) as Row),
                )
                .subscribe((status: string) => {
                  if (status === "SUBSCRIBED") onJoined?.();
                }),
        (err: unknown) => {
          console.warn(`[realtime] channel ${name} not opened:`, errorMessage(err));
          if (this.channels.get(name) === entry) this.channels.delete(name);
          return null;
        },
      ),
    };
    this.channels.set(name, entry);
  }

  private remove(name: string): void {
    const entry = this.channels.get(name);
    if (!entry) return;
    this.channels.delete(name);
    void entry.channel.then(async (channel) => {
      if (channel) await (await this.client()).removeChannel(channel);
    });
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
