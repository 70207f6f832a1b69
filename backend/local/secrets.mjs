// @ts-check
// Passwords, tokens and e-mailed codes of the local account backend. Passwords are kept only as
// salted scrypt hashes; access tokens are JWTs signed with HMAC-SHA256 under the folder's random
// key; refresh tokens and codes are kept only as keyed digests, so the records never hold one a
// client could use.
import { createHmac, randomBytes, randomInt, scrypt, scryptSync, timingSafeEqual } from "node:crypto";

const SCRYPT = { N: 16384, r: 8, p: 1, keylen: 32 };

/** @param {string} password @param {Buffer} salt @returns {Promise<Buffer>} */
const derive = (password, salt) =>
  new Promise((resolve, reject) =>
    scrypt(password, salt, SCRYPT.keylen, { N: SCRYPT.N, r: SCRYPT.r, p: SCRYPT.p }, (err, key) =>
      err ? reject(err) : resolve(key),
    ),
  );

/** "scrypt$N$r$p$SALT$HASH" (Base64 parts). */
export async function hashPassword(password) {
  const salt = randomBytes(16);
  const key = await derive(password, salt);
  return `scrypt$${SCRYPT.N}$${SCRYPT.r}$${SCRYPT.p}$${salt.toString("base64")}$${key.toString("base64")}`;
}

/** The same hash without waiting (for the test hooks, which answer at once). */
export function hashPasswordSync(password) {
  const salt = randomBytes(16);
  const key = scryptSync(password, salt, SCRYPT.keylen, { N: SCRYPT.N, r: SCRYPT.r, p: SCRYPT.p });
  return `scrypt$${SCRYPT.N}$${SCRYPT.r}$${SCRYPT.p}$${salt.toString("base64")}$${key.toString("base64")}`;
}

/** @param {string} password @param {string | null} stored */
export async function passwordMatches(password, stored) {
  const parts = (stored ?? "").split("$");
  if (parts.length !== 6 || parts[0] !== "scrypt") {
    await derive(password, Buffer.alloc(16));
    return false;
  }
  const [, n, r, p, salt, hash] = parts;
  const expected = Buffer.from(hash, "base64");
  const key = await new Promise((resolve, reject) =>
    scrypt(password, Buffer.from(salt, "base64"), expected.length, { N: +n, r: +r, p: +p }, (err, k) =>
      err ? reject(err) : resolve(k),
    ),
  );
  return timingSafeEqual(/** @type {Buffer} */ (key), expected);
}

const b64url = (/** @type {string | Buffer} */ v) => Buffer.from(v).toString("base64url");

/** A JWT (HS256) of the claims, signed with `key`. */
export function signToken(claims, key) {
  const head = b64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
  const body = b64url(JSON.stringify(claims));
  const mac = createHmac("sha256", key).update(`${head}.${body}`).digest();
  return `${head}.${body}.${b64url(mac)}`;
}

/**
 * The claims of a token this backend signed and that has not expired, else the reason it is refused.
 * @returns {{ claims: Record<string, any> } | { refused: "invalid" | "expired" }}
 */
export function readToken(token, key, nowSeconds = Math.floor(Date.now() / 1000)) {
  const parts = typeof token === "string" ? token.split(".") : [];
  if (parts.length !== 3) return { refused: "invalid" };
  const mac = createHmac("sha256", key).update(`${parts[0]}.${parts[1]}`).digest();
  const given = Buffer.from(parts[2], "base64url");
  if (given.length !== mac.length || !timingSafeEqual(given, mac)) return { refused: "invalid" };
  let claims;
  try {
    const head = JSON.parse(Buffer.from(parts[0], "base64url").toString("utf8"));
    if (head.alg !== "HS256") return { refused: "invalid" };
    claims = JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
  } catch {
    return { refused: "invalid" };
  }
  if (!claims || typeof claims.sub !== "string" || typeof claims.exp !== "number") return { refused: "invalid" };
  if (claims.exp <= nowSeconds) return { refused: "expired" };
  return { claims };
}

/** A keyed digest of a refresh token or a code: what the records keep instead of the value. */
export const digest = (value, key) => createHmac("sha256", key).update(String(value)).digest("base64url");

export const newRefreshToken = () => randomBytes(32).toString("base64url");

/** Six random digits. */
export const newCode = () => String(randomInt(0, 1_000_000)).padStart(6, "0");

/** Whether two digests are equal, in time that does not depend on where they differ. */
export function sameDigest(a, b) {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}
