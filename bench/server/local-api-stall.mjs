// The local API of the real core (`quillo --headless`) with the fake Jira program:
//  1. `/timer-state` latency idle, under four `/start-timer` calls whose Jira fetch hangs,
//     and while 200-ticket reports arrive back to back: each figure beside the idle one of
//     the same run, as a ratio (the aim: at most 2x).
//  2. The core's memory (RSS) before, during and after 500 connections that each send a
//     1.94 MiB body without an Origin, as ratios to the figure before.
// Usage (after scripts/build dev): node bench/server/local-api-stall.mjs [SAMPLES per condition]
import { readFileSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { freePort, startCore, startPrinting, tempFolder } from "../../e2e/browser.mjs";
import { commandOf } from "../../e2e/shell-world.mjs";

const root = new URL("../..", import.meta.url).pathname;
const BIN = process.env.QUILLO_BIN ?? join(root, "build/dev/src/main/quillo");
const FAKE_JIRA = process.env.QUILLO_FAKE_JIRA ?? join(root, "build/dev/tests/fakes/jira/fake_jira");
const SAMPLES = Number(process.argv[2] ?? 300);
const ROUNDS = 3;
const EXTENSION = "abcdefghijklmnopabcdefghijklmnop";
const ORIGIN = `chrome-extension://${EXTENSION}`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];

function rssMiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8")
    .split("\n")
    .find((l) => l.startsWith("VmRSS:"));
  return Number(line.split(/\s+/)[1]) / 1024;
}

async function call(api, method, path, body) {
  const res = await fetch(`${api}${path}`, {
    method,
    headers: { Origin: ORIGIN, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  await res.arrayBuffer();
  return res.status;
}

/** `/timer-state` one call at a time; resolves with the sorted latencies in ms. */
async function timerStateLatencies(api, samples) {
  const out = [];
  for (let i = 0; i < samples; i++) {
    const start = performance.now();
    const status = await call(api, "GET", "/timer-state");
    if (status !== 200) throw new Error(`/timer-state answered ${status}`);
    out.push(performance.now() - start);
  }
  return out.sort((a, b) => a - b);
}

/** One connection that declares `bytes`, sends them without an Origin and reads the answer. */
function hostileUpload(port, bytes) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    const chunk = Buffer.alloc(64 * 1024, 0x61);
    let sent = 0;
    let answer = "";
    const pump = () => {
      while (sent < bytes) {
        const n = Math.min(chunk.length, bytes - sent);
        sent += n;
        if (!socket.write(n === chunk.length ? chunk : chunk.subarray(0, n))) return socket.once("drain", pump);
      }
    };
    socket.on("connect", () => {
      socket.write(
        `POST /visible-tickets HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n` +
          `Content-Length: ${bytes}\r\nConnection: close\r\n\r\n`,
      );
      pump();
    });
    socket.on("data", (d) => (answer += d));
    socket.on("error", () => {});
    socket.on("close", () => resolve(answer.split("\r\n")[0]));
  });
}

const folder = tempFolder("quillo-bench-stall-");
const seed = join(folder.path, "seed.json");
const issues = [];
for (let i = 1; i <= 200; i++)
  issues.push({ id: String(20000 + i), key: `R-${i}`, fields: { summary: `Ticket ${i}` } });
writeFileSync(seed, JSON.stringify({ issues }));
const jira = await startPrinting(
  FAKE_JIRA,
  ["--port", "0", "--seed", seed],
  /fake-jira: (http:\/\/127\.0\.0\.1:\d+)/,
  "SIGKILL",
);
const jiraUrl = jira.match[1];
const apiPort = await freePort();
const core = await startCore({ bin: BIN, apiPort, env: { QUILLO_EXTENSION_IDS: EXTENSION } });
const api = `http://127.0.0.1:${apiPort}`;
try {
  await commandOf(core)("save_config", {
    baseUrl: jiraUrl,
    email: "dana@example.test",
    apiToken: "jira-token",
    hourlyRate: null,
    currency: null,
  });
  const report = {
    tickets: issues.map((i) => ({ issueKey: i.key, issueSummary: i.fields.summary })),
    activeIssue: null,
  };
  // Every ticket of the report cached once, so that the measured reports are reports of cached tickets.
  await call(api, "POST", "/visible-tickets", report);
  await sleep(1500);
  await timerStateLatencies(api, 20); // warm

  // The three conditions in turn, a few rounds, so that the machine's own load falls on each alike.
  const phases = { idle: [], "4 hung Jira fetches": [], "200-ticket reports": [] };
  let reports = 0;
  const perRound = Math.ceil(SAMPLES / ROUNDS);
  for (let round = 0; round < ROUNDS; round++) {
    phases.idle.push(...(await timerStateLatencies(api, perRound)));

    // Four starts of tickets not cached: the fake Jira holds every issue fetch.
    await fetch(`${jiraUrl}/_fake/fault`, { method: "POST", body: JSON.stringify({ route: "issue", kind: "hang" }) });
    const starts = [1, 2, 3, 4].map((i) =>
      call(api, "POST", "/start-timer", { issueKey: `HUNG-${round}${i}` }).catch(() => 0),
    );
    await sleep(300);
    phases["4 hung Jira fetches"].push(...(await timerStateLatencies(api, perRound)));
    await fetch(`${jiraUrl}/_fake/fault`, { method: "POST", body: JSON.stringify({ route: "issue", kind: "none" }) });
    await fetch(`${jiraUrl}/_fake/release`, { method: "POST", body: "{}" });
    await Promise.all(starts);

    // 200-ticket reports back to back from two senders.
    let reporting = true;
    const sender = async () => {
      while (reporting) {
        await call(api, "POST", "/visible-tickets", report);
        reports++;
      }
    };
    const senders = [sender(), sender()];
    await sleep(100);
    phases["200-ticket reports"].push(...(await timerStateLatencies(api, perRound)));
    reporting = false;
    await Promise.all(senders);
  }
  const rows = Object.entries(phases).map(([name, list]) => [name, list.sort((a, b) => a - b)]);
  const idle = rows[0][1];
  const base = quantile(idle, 0.5);
  const base95 = quantile(idle, 0.95);
  console.log(
    `/timer-state, ${perRound * ROUNDS} calls each in ${ROUNDS} rounds (${reports} reports of 200 tickets sent during the last row)`,
  );
  for (const [name, sorted] of rows) {
    const p50 = quantile(sorted, 0.5);
    const p95 = quantile(sorted, 0.95);
    console.log(
      `${name.padEnd(22)} p50 ${p50.toFixed(2).padStart(7)} ms  p95 ${p95.toFixed(2).padStart(7)} ms  max ${sorted[sorted.length - 1].toFixed(2).padStart(8)} ms` +
        `  | p50 ratio ${(p50 / base).toFixed(2)}  p95 ratio ${(p95 / base95).toFixed(2)}`,
    );
  }

  // Memory under 500 bodies of 1.94 MiB without an Origin.
  await sleep(500);
  const before = rssMiB(core.pid);
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, rssMiB(core.pid))), 20);
  const bytes = Math.round(1.94 * 1024 * 1024);
  const started = performance.now();
  const answers = await Promise.all(Array.from({ length: 500 }, () => hostileUpload(apiPort, bytes)));
  const took = performance.now() - started;
  clearInterval(sampler);
  await sleep(2000);
  const after = rssMiB(core.pid);
  const counts = {};
  for (const a of answers) counts[a || "(closed)"] = (counts[a || "(closed)"] ?? 0) + 1;
  console.log(
    `500 connections x ${(bytes / 1048576).toFixed(2)} MiB without an Origin (${took.toFixed(0)} ms): ${JSON.stringify(counts)}`,
  );
  console.log(
    `core RSS before ${before.toFixed(1)} MiB, peak during ${peak.toFixed(1)} MiB, after ${after.toFixed(1)} MiB` +
      ` | during/before ${(peak / before).toFixed(2)}, after/before ${(after / before).toFixed(2)}`,
  );
  const idleAfter = await timerStateLatencies(api, 50);
  console.log(
    `/timer-state after the uploads: p50 ${quantile(idleAfter, 0.5).toFixed(2)} ms (ratio ${(quantile(idleAfter, 0.5) / base).toFixed(2)})`,
  );
} finally {
  await core.stop();
  await jira.stop();
  folder.remove();
}
