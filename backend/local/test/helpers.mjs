// What the local backend's tests share: one cluster made per test file (the first backend's
// stopped folder is copied for every further one, so initdb runs once), requests as the client
// library sends them, and a sign-up through the e-mailed code.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after } from "node:test";
import { LocalBackend } from "../backend.mjs";

const folders = [];
export const freshFolder = () => {
  const f = mkdtempSync(join(tmpdir(), "quillo-local-backend-test-"));
  // Passable by others: a backend run as root runs its cluster as nobody.
  chmodSync(f, 0o711);
  folders.push(f);
  return f;
};
const started = [];
after(async () => {
  await Promise.all(started.map((b) => b.stop()));
  folders.forEach((f) => rmSync(f, { recursive: true, force: true }));
});

let template = null;
/** A stopped backend's data folder with the schema applied, made once per test file. */
async function templateFolder() {
  if (!template) {
    const folder = join(freshFolder(), "data");
    const b = await new LocalBackend({ folder, port: 0, fsync: false, print: () => {} }).start();
    await b.stop();
    template = folder;
  }
  return template;
}

/** A data folder copied from the template (owners and modes kept: the cluster may be nobody's). */
export async function copiedFolder() {
  const folder = join(freshFolder(), "data");
  execFileSync("cp", ["-a", await templateFolder(), folder]);
  return folder;
}

/** A started backend in a folder of its own (a copy of the template unless `folder` is given). */
export async function localBackend(options = {}) {
  const b = await new LocalBackend({
    folder: options.folder ?? (await copiedFolder()),
    port: 0,
    fixedCode: "123456",
    fsync: false,
    print: () => {},
    ...options,
  }).start();
  started.push(b);
  return b;
}

export const json = async (res) => {
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : undefined, headers: res.headers };
};
export const bearer = (token) => ({ apikey: "public-anon-key", authorization: `Bearer ${token}` });
export const send = (url, method, path, body, headers = {}) =>
  fetch(url + path, {
    method,
    headers: { "content-type": "application/json", ...headers },
    body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
  }).then(json);
export const post = (url, path, body, headers = {}) => send(url, "POST", path, body, headers);

/** Signs a new address up and confirms it with the (fixed) code; answers the session. */
export async function signUp(url, email, password = "a password", code = "123456") {
  assert.equal((await post(url, "/auth/v1/signup", { email, password })).status, 200);
  const session = await post(url, "/auth/v1/verify", { email, token: code, type: "signup" });
  assert.equal(session.status, 200, JSON.stringify(session.body));
  return session.body;
}
