// The account backend's row-change channels, one per name. A second subscription of a name that
// is already registered does nothing, so the first handler stays. A name is registered at once;
// its channel opens once the backend's row-change part is loaded, and never when the name was
// removed before that.
//
// A removed row is gone, so the backend cannot check whose it was: its DELETE event reaches every
// subscriber of the table and carries only the row's opaque row_id, nothing a filter on the
// account's column can match. The lists that follow removals therefore hear every DELETE of their
// table and refetch their own rows, without reading the event.
import type { RealtimeChannel } from "@supabase/realtime-js";
import { errorMessage } from "../shared/helpers";
import { database } from "./backend";
import type { BackendDatabase } from "./backend-database";

type Row = Record<string, unknown>;

interface Binding {
  event: "*" | "UPDATE" | "DELETE";
  /** The account's rows only; none for DELETE events, which carry no account column. */
  filter?: string;
}

interface ChannelSpec {
  table: string;
  bindings: Binding[];
}

type ChannelClient = Pick<BackendDatabase, "channel" | "removeChannel">;

interface Registered {
  /** The opened channel, or null when the name was removed first or the client failed to load. */
  channel: Promise<RealtimeChannel | null>;
}

/** A list's table: the account's own added and changed rows, and every removal (see above). */
const ownRowsAndRemovals = (table: string, uid: string): ChannelSpec => ({
  table,
  bindings: [{ event: "*", filter: `user_id=eq.${uid}` }, { event: "DELETE" }],
});

export class RealtimeChannels {
  private readonly channels = new Map<string, Registered>();

  constructor(private readonly client: () => Promise<ChannelClient> = database) {}

  private subscribe(name: string, spec: ChannelSpec, onPayload: (row: Row) => void, onJoined?: () => void): void {
    if (this.channels.has(name)) return;
    const entry: Registered = {
      channel: this.client().then(
        (client) => {
          if (this.channels.get(name) !== entry) return null;
          const channel = client.channel(name);
          for (const { event, filter } of spec.bindings) {
            channel.on<Row>(
              "postgres_changes",
              { event, schema: "public", table: spec.table, ...(filter ? { filter } : {}) },
              (payload) => onPayload(("new" in payload ? payload.new : {}) as Row),
            );
          }
          return channel.subscribe((status: string) => {
            if (status === "SUBSCRIBED") onJoined?.();
          });
        },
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
      { table: "active_timer", bindings: [{ event: "*", filter: `id=eq.${uid}` }] },
      (row) => {
        if (Object.keys(row).length > 0) onRow(row);
      },
      onJoined,
    );
  }

  subscribeToConfig(uid: string, onRow: (row: Row) => void): void {
    const spec: ChannelSpec = { table: "app_configuration", bindings: [{ event: "UPDATE", filter: `id=eq.${uid}` }] };
    this.subscribe(`config-${uid}`, spec, (row) => {
      if (Object.keys(row).length > 0) onRow(row);
    });
  }

  subscribeToDrafts(uid: string, onChange: () => void): void {
    this.subscribe(`drafts-${uid}`, ownRowsAndRemovals("draft_worklogs", uid), () => onChange());
  }

  subscribeToFavorites(uid: string, onChange: () => void): void {
    this.subscribe(`favorites-${uid}`, ownRowsAndRemovals("favorite_issues", uid), () => onChange());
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
