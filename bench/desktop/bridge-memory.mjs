// The core's memory after large authenticated bridge calls: `quillo --headless` answers twenty
// calls whose one argument is 7 MiB (a comment, a search query, an argument no command reads),
// then idles; beside it a second core answers the same twenty calls with the same argument of
// 16 bytes (the baseline doing the same work), and both cores' resident memory at the start
// (idle) is the third figure. Rounds interleave the two (which goes first alternates); each
// round's pair ratio (large / small, resident memory after the idle pause) is kept and printed
// as min / median / max.
//
// Then the large answers: a core whose cache holds a month of 20,000 worklogs times
// QUILLO_BENCH_SCALE / 10 (1x: 2,000; 10x: 20,000; 100x: 200,000) over 200 issues answers
// 25 month calls (3 at 100x), every answer read, then idles; its resident memory after the
// pause beside its idle memory plus one answer's size (aim <= 1.3x), per round.
//
//   cmake --build build/dev --target quillo && node bench/desktop/bridge-memory.mjs [ROUNDS] [IDLE_S]
//
// `QUILLO_BIN` names another core.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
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
// QUILLO_BENCH_PART=month runs the large answers only.
const argumentRounds = process.env.QUILLO_BENCH_PART === "month" ? 0 : rounds;
for (let r = 0; r < argumentRounds; ++r) {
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
/** A month of `count` worklogs over 200 issues in the core's cache, the range marked loaded. */
function seedMonth(core, count) {
  const db = join(core.dataHome, "com.hourlens.app", "hourlens.db");
  const march1 = 1709251200000;
  execFileSync("sqlite3", [
    db,
    `BEGIN;
     WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199)
     INSERT INTO issues (issue_key, issue_id, summary, updated_at) SELECT 'BEN-' || i, 10000 + i, 'Issue ' || i, 1 FROM n;
     WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${count - 1})
     INSERT INTO worklogs (worklog_id, issue_id, issue_key, author_account_id, started_at_ms, duration_sec, comment, updated_at_ms, sync_state)
     SELECT 'w' || i, 10000 + i % 200, 'BEN-' || (i % 200), 'acc-1', ${march1} + (i * 7919 % 2592000) * 1000, 1800, 'work ' || i, 1, 'synced' FROM n;
     INSERT INTO worklog_ranges VALUES ('2024-03-01', '2024-03-31', ${Date.now()});
     COMMIT;`,
  ]);
  // A configured account whose Jira never answers (nothing listens on the port): the month
  // comes from the cache and its background load fails at once.
  const config = join(dirname(core.dataHome), ".config", "hourlens");
  mkdirSync(config, { recursive: true });
  writeFileSync(
    join(config, "config.toml"),
    'jira_base_url = "http://127.0.0.1:9"\nemail = "me@example.com"\napi_token = "t"\n',
  );
}

async function monthRound(count, calls) {
  const core = await startCore({ bin });
  try {
    seedMonth(core, count);
    await sleep(2000);
    const start = rssMiB(core.pid);
    let bytes = 0;
    for (let i = 0; i < calls; ++i) {
      const res = await fetch(new URL("ipc/main", core.url), {
        method: "POST",
        headers: { Authorization: `Bearer ${core.token}`, "Content-Type": "application/json" },
        body: JSON.stringify({
          cmd: "get_worklog_range",
          args: {
            startDate: "2024-03-01",
            endDate: "2024-03-31",
            startMs: 1709251200000,
            endMs: 1711929599999,
            forceFresh: false,
          },
        }),
      });
      const text = await res.text();
      if (!text.startsWith('{"ok":')) throw new Error(`month answer failed: ${text.slice(0, 200)}`);
      bytes = text.length;
    }
    const afterCalls = rssMiB(core.pid);
    await sleep(idleMs);
    return { start, afterCalls, afterIdle: rssMiB(core.pid), answerMiB: bytes / 1024 / 1024 };
  } finally {
    await core.stop();
  }
}

const fig = (rows, key) => median(rows.map((x) => x[key])).toFixed(1);
if (argumentRounds > 0) {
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
}

const scale = Number(process.env.QUILLO_BENCH_SCALE ?? 10);
const worklogs = 2000 * scale;
const monthCalls = scale >= 100 ? 3 : 25;
const monthRatios = [];
for (let r = 0; r < rounds; ++r) {
  const m = await monthRound(worklogs, monthCalls);
  monthRatios.push(m.afterIdle / (m.start + m.answerMiB));
  console.log(
    `month round ${r + 1}: ${worklogs} worklogs, ${monthCalls} answers of ${m.answerMiB.toFixed(1)} MiB: ` +
      `${m.start.toFixed(1)} -> ${m.afterCalls.toFixed(1)} -> ${m.afterIdle.toFixed(1)} MiB after ${idleMs / 1000} s idle; ` +
      `ratio to idle + one answer ${monthRatios.at(-1).toFixed(2)}`,
  );
}
console.log(
  `\nmonth answers (${worklogs} worklogs): resident after idle / (idle + one answer): min ${Math.min(...monthRatios).toFixed(2)} ` +
    `median ${median(monthRatios).toFixed(2)} max ${Math.max(...monthRatios).toFixed(2)} (aim <= 1.30)`,
);
