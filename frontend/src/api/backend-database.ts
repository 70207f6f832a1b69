// The account backend's database and row-change parts, made on the first call that needs them:
// the sign-in screens use the client's sign-in part alone, so these are loaded with the first
// query or channel. Every request carries the signed-in user's token (the public key while
// nobody is signed in), read from the sign-in part at the moment it is sent.
import type { GoTrueClient } from "@supabase/auth-js";
import { PostgrestClient } from "@supabase/postgrest-js";
import { RealtimeClient, type RealtimeChannel, type RealtimeRemoveChannelResponse } from "@supabase/realtime-js";

export interface BackendAddresses {
  /** The database's REST address (`…/rest/v1`). */
  rest: string;
  /** The row-change socket's address (`ws…/realtime/v1`). */
  realtime: string;
  /** The backend's public key. */
  key: string;
}

export interface BackendDatabase {
  from: PostgrestClient["from"];
  rpc: PostgrestClient["rpc"];
  channel(name: string): RealtimeChannel;
  removeChannel(channel: RealtimeChannel): Promise<RealtimeRemoveChannelResponse>;
}

export function createBackendDatabase({ rest, realtime, key }: BackendAddresses, auth: GoTrueClient): BackendDatabase {
  const accessToken = async (): Promise<string> => (await auth.getSession()).data.session?.access_token ?? key;
  const authorizedFetch: typeof fetch = async (input, init) => {
    const token = await accessToken();
    const headers = new Headers(init?.headers);
    if (!headers.has("apikey")) headers.set("apikey", key);
    if (!headers.has("Authorization")) headers.set("Authorization", `Bearer ${token}`);
    return fetch(input, { ...init, headers });
  };
  const db = new PostgrestClient(rest, { schema: "public", fetch: authorizedFetch });
  const socket = new RealtimeClient(realtime, { accessToken, fetch: authorizedFetch, params: { apikey: key } });

  // The socket follows the session: a new or refreshed token is handed over, a sign-out drops it.
  let handed: string | undefined;
  auth.onAuthStateChange((event, session) => {
    const token = session?.access_token;
    if ((event === "TOKEN_REFRESHED" || event === "SIGNED_IN") && handed !== token) {
      handed = token;
      void socket.setAuth(token);
    } else if (event === "SIGNED_OUT") {
      void socket.setAuth();
      handed = undefined;
    }
  });

  return {
    from: db.from.bind(db),
    rpc: db.rpc.bind(db),
    channel: (name) => socket.channel(name, { config: {} }),
    removeChannel: (channel) => socket.removeChannel(channel),
  };
}
