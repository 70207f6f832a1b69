// The core's memory after large authenticated bridge calls: `quillo --headless` answers twenty
// calls whose one argument is 7 MiB (a comment, a search query, an argument no command reads),
// then idles; beside it a second core answers the same twenty calls with the same argument of
// 16 bytes (the baseline doing the same work), and both cores' resident memory at the start
// (idle) is the third figure. Rounds interleave the two (which goes first alternates); each
// round's pair ratio (large / small, resident memory after the idle pause) is kept and printed
// as min / median / max.
//
//   cmake --build build/dev --target quillo && node bench/desktop/bridge-memory.mjs [ROUNDS] [IDLE_S]
//
// `QUILLO_BIN` names another core.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startCore } from "../../e2e/browser.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const bin = process.env.QUILLO_BIN ?? join(here, "..", "..", "build", "dev", "src", "main", "quillo");
const rounds = Number(process.argv[2] ?? 3);
const idleMs = Number(process.argv[3] ?? 15) * 1000;
const CALLS = 20;
const LARGE = 7 * 1024 * 1024;

const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The twenty calls, each with `size` bytes in one argument; every answer is read. */
async function calls(core, size) {
  const text = "x".repeat(size);
  const shapes = [
    ["create_worklog", { issueId: "10001", startedAtMs: 1_700_000_000_000, durationSec: 600, comment: text }],
    ["search_issues_cache", { query: text }],
    ["get_connectivity", { unused: text }],
  ];
  for (let i = 0; i < CALLS; ++i) {
    const [cmd, args] = shapes[i % shapes.length];
    const res = await fetch(new URL("ipc/main", core.url), {
      method: "POST",
      headers: { Authorization: `Bearer ${core.token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ cmd, args }),
    });
    await res.arrayBuffer();
  }
}

async function runOne(size) {
  const core = await startCore({ bin });
  try {
    await sleep(2000);
    const start = rssMiB(core.pid);
    await calls(core, size);
    const afterCalls = rssMiB(core.pid);
    await sleep(idleMs);
    return { start, afterCalls, afterIdle: rssMiB(core.pid) };
  } finally {
    await core.stop();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const large = [];
const small = [];
const ratios = [];
for (let r = 0; r < rounds; ++r) {
  const order = r % 2 === 0 ? [LARGE, 16] : [16, LARGE];
  const [a, b] = await Promise.all(order.map((size) => runOne(size)));
  const [l, s] = order[0] === LARGE ? [a, b] : [b, a];
  large.push(l);
  small.push(s);
  ratios.push(l.afterIdle / s.afterIdle);
  console.log(
    `round ${r + 1}: 7 MiB args ${l.start.toFixed(1)} -> ${l.afterCalls.toFixed(1)} -> ${l.afterIdle.toFixed(1)} MiB; ` +
      `16 B args ${s.start.toFixed(1)} -> ${s.afterCalls.toFixed(1)} -> ${s.afterIdle.toFixed(1)} MiB; ratio ${ratios.at(-1).toFixed(2)}`,
  );
}
const fig = (rows, key) => median(rows.map((x) => x[key])).toFixed(1);
console.log(
  `\n| resident memory (median of ${rounds}, MiB) | at start (idle) | after ${CALLS} calls | after ${idleMs / 1000} s idle |`,
);
console.log("|---|---|---|---|");
console.log(`| 7 MiB argument | ${fig(large, "start")} | ${fig(large, "afterCalls")} | ${fig(large, "afterIdle")} |`);
console.log(
  `| 16 B argument (baseline) | ${fig(small, "start")} | ${fig(small, "afterCalls")} | ${fig(small, "afterIdle")} |`,
);
console.log(
  `\npair ratio after idle (large / baseline): min ${Math.min(...ratios).toFixed(2)} median ${median(ratios).toFixed(2)} max ${Math.max(...ratios).toFixed(2)}`,
);
