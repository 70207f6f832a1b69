// A session built from an access token's claims when the backend client cannot set one in time.
// Nothing here is verified: such a session is provisional until the backend confirms its user.
import type { Session } from "@supabase/auth-js";

export function synthesizeSessionFromTokens(accessToken: string, refreshToken: string): Session | null {
  const parts = accessToken.split(".");
  if (parts.length < 2) return null;
  let claims: Record<string, unknown>;
  try {
    const b64 = parts[1].replace(/-/g, "+").replace(/_/g, "/");
    claims = JSON.parse(atob(b64.padEnd(Math.ceil(b64.length / 4) * 4, "="))) as Record<string, unknown>;
  } catch (err) {
    console.warn("[sso] the access token's claims cannot be read:", err instanceof Error ? err.message : String(err));
    return null;
  }
  if (!claims || typeof claims.sub !== "string") return null;
  const now = Math.floor(Date.now() / 1000);
  const expiresAt = typeof claims.exp === "number" ? claims.exp : now + 3600;
  const asObject = (v: unknown) => (v && typeof v === "object" ? (v as Record<string, unknown>) : {});
  return {
    access_token: accessToken,
    refresh_token: refreshToken,
    token_type: "bearer",
    expires_in: Math.max(0, expiresAt - now),
    expires_at: expiresAt,
    user: {
      id: claims.sub,
      email: typeof claims.email === "string" ? claims.email : "",
      app_metadata: asObject(claims.app_metadata),
      user_metadata: asObject(claims.user_metadata),
      aud: "authenticated",
      created_at: new Date(0).toISOString(),
    },
  } as Session;
}
