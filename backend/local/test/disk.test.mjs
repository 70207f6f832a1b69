// The local backend on a full disk: its data folder on a small memory file system (mounting one
// needs root, so elsewhere the test is skipped), filled up while an account writes. Every write
// answered as done is kept, every refused one is answered as failed, and once there is room again
// everything stored is there and writes go on.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, mkdirSync, openSync, rmSync, writeSync } from "node:fs";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { bearer, copiedFolder, freshFolder, localBackend, send, signUp } from "./helpers.mjs";

const root = typeof process.getuid === "function" && process.getuid() === 0;

describe("a full disk", () => {
  it(
    "during writes keeps every record answered, and writes go on once there is room",
    { skip: !root && "mounting a small file system needs root" },
    async (t) => {
      const mount = join(freshFolder(), "small");
      mkdirSync(mount);
      try {
        execFileSync("mount", ["-t", "tmpfs", "-o", "size=72m,mode=0711", "tmpfs", mount], { stdio: "pipe" });
      } catch (err) {
        // A container without the right to mount.
        t.skip(`no small file system to fill: ${String(err.stderr ?? err).trim()}`);
        return;
      }
      let backend;
      after(async () => {
        await backend?.stop();
        execFileSync("umount", ["-l", mount]);
      });
      const folder = join(mount, "data");
      execFileSync("cp", ["-a", await copiedFolder(), folder]);
      backend = await localBackend({ folder });
      const s = await signUp(backend.url, "full@example.test", "a full disk");
      const write = (i) =>
        send(
          backend.url,
          "POST",
          "/rest/v1/draft_worklogs",
          {
            user_id: s.user.id,
            started_at: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString(),
            duration_sec: i,
            comment: `${i} `.repeat(8000),
          },
          bearer(s.access_token),
        );
      const answered = [];
      for (let i = 0; i < 5; i++) if ((await write(i)).status === 201) answered.push(i);
      assert.equal(answered.length, 5);

      // Fill the rest of the disk.
      const filler = join(mount, "filler");
      const fd = openSync(filler, "w");
      const block = Buffer.alloc(1 << 20, 7);
      try {
        for (;;) writeSync(fd, block);
      } catch (err) {
        assert.equal(err.code, "ENOSPC");
      } finally {
        closeSync(fd);
      }
      const refused = [];
      for (let i = 5; i < 400 && refused.length < 5; i++) {
        const r = await write(i);
        if (r.status === 201) answered.push(i);
        else {
          assert.ok(r.status >= 500, JSON.stringify(r.body));
          assert.match(r.body.code, /^53/, "answered as the disk being full");
          refused.push(i);
        }
      }
      assert.equal(refused.length, 5, "the full disk refused writes");

      rmSync(filler);
      const after1 = await send(
        backend.url,
        "GET",
        "/rest/v1/draft_worklogs?select=duration_sec",
        undefined,
        bearer(s.access_token),
      );
      assert.equal(after1.status, 200);
      const kept = new Set(after1.body.map((r) => r.duration_sec));
      assert.deepEqual(
        answered.filter((i) => !kept.has(i)),
        [],
        "every answered write is kept",
      );
      assert.deepEqual(
        refused.filter((i) => kept.has(i)),
        [],
        "no refused write is stored",
      );
      assert.equal((await write(1000)).status, 201);
    },
  );
});
