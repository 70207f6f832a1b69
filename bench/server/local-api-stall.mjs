// The local API of the real core (`quillo --headless`) with the fake Jira program:
//  1. `/timer-state` latency idle, under four `/start-timer` calls whose Jira fetch hangs,
//     and while 200-ticket reports arrive back to back, in rounds: each loaded phase is paired
//     with the idle phase taken right before it, and each pair's p50 and p95 ratio is kept; the
//     figure is the spread (min / median / max) of those ratios beside the aim (at most 2x).
//     The reports are sent from a worker thread of their own, so that the measuring thread
//     times the core's answers and not its own work for the senders.
//  2. The core's memory (RSS) before, during and after 500 connections that each send a
//     1.94 MiB body without an Origin, as ratios to the figure before.
// Usage (after scripts/build dev): node bench/server/local-api-stall.mjs [SAMPLES per condition] [ROUNDS]
import { readFileSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { Worker } from "node:worker_threads";
import { freePort, startCore, startPrinting, tempFolder } from "../../e2e/browser.mjs";
import { commandOf } from "../../e2e/shell-world.mjs";

const root = new URL("../..", import.meta.url).pathname;
const BIN = process.env.QUILLO_BIN ?? join(root, "build/dev/src/main/quillo");
const FAKE_JIRA = process.env.QUILLO_FAKE_JIRA ?? join(root, "build/dev/tests/fakes/jira/fake_jira");
const SAMPLES = Number(process.argv[2] ?? 600);
const ROUNDS = Number(process.argv[3] ?? 10);
const AIM = 2;
const EXTENSION = "abcdefghijklmnopabcdefghijklmnop";
const ORIGIN = `chrome-extension://${EXTENSION}`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
const spread = (ratios) => {
  const s = [...ratios].sort((a, b) => a - b);
  const n = s.length;
  const median = n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  return `${s[0].toFixed(2)} / ${median.toFixed(2)} / ${s[n - 1].toFixed(2)}`;
};

// Two senders posting the report back to back until told to stop, on a thread of their own.
const SENDERS = `
const { workerData, parentPort } = require("node:worker_threads");
const { api, origin, report, stop, sent } = workerData;
const send = async () => {
  while (Atomics.load(stop, 0) === 0) {
    const res = await fetch(api + "/visible-tickets", {
      method: "POST",
      headers: { Origin: origin, "Content-Type": "application/json" },
      body: report,
    });
    await res.arrayBuffer();
    if (res.status !== 200) throw new Error("/visible-tickets answered " + res.status);
    Atomics.add(sent, 0, 1);
  }
};
Promise.all([send(), send()]).then(() => parentPort.postMessage("done"));
`;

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

  // The conditions in turn, in rounds, so that the machine's own load falls on each alike; each
  // loaded phase is paired with the idle phase measured right before it.
  const phases = {
    "idle (before the hung fetches)": [],
    "4 hung Jira fetches": [],
    "idle (before the reports)": [],
    "200-ticket reports": [],
  };
  const pairs = { "4 hung Jira fetches": { p50: [], p95: [] }, "200-ticket reports": { p50: [], p95: [] } };
  const keep = (name, idle, loaded) => {
    phases[name.startsWith("4") ? "idle (before the hung fetches)" : "idle (before the reports)"].push(...idle);
    phases[name].push(...loaded);
    pairs[name].p50.push(quantile(loaded, 0.5) / quantile(idle, 0.5));
    pairs[name].p95.push(quantile(loaded, 0.95) / quantile(idle, 0.95));
  };
  const stop = new Int32Array(new SharedArrayBuffer(4));
  const sent = new Int32Array(new SharedArrayBuffer(4));
  const perRound = Math.ceil(SAMPLES / ROUNDS);
  for (let round = 0; round < ROUNDS; round++) {
    const idleBeforeHung = await timerStateLatencies(api, perRound);

    // Four starts of tickets not cached: the fake Jira holds every issue fetch.
    await fetch(`${jiraUrl}/_fake/fault`, { method: "POST", body: JSON.stringify({ route: "issue", kind: "hang" }) });
    const starts = [1, 2, 3, 4].map((i) =>
      call(api, "POST", "/start-timer", { issueKey: `HUNG-${round}-${i}` }).catch(() => 0),
    );
    await sleep(300);
    keep("4 hung Jira fetches", idleBeforeHung, await timerStateLatencies(api, perRound));
    await fetch(`${jiraUrl}/_fake/fault`, { method: "POST", body: JSON.stringify({ route: "issue", kind: "none" }) });
    await fetch(`${jiraUrl}/_fake/release`, { method: "POST", body: "{}" });
    await Promise.all(starts);

    // 200-ticket reports back to back from two senders on their own thread.
    const idleBeforeReports = await timerStateLatencies(api, perRound);
    Atomics.store(stop, 0, 0);
    const senders = new Worker(SENDERS, {
      eval: true,
      workerData: { api, origin: ORIGIN, report: JSON.stringify(report), stop, sent },
    });
    const ended = new Promise((resolve, reject) => {
      senders.once("message", resolve);
      senders.once("error", reject);
    });
    const before = Atomics.load(sent, 0);
    while (Atomics.load(sent, 0) < before + 2) await sleep(5);
    keep("200-ticket reports", idleBeforeReports, await timerStateLatencies(api, perRound));
    Atomics.store(stop, 0, 1);
    await ended;
    await senders.terminate();
  }
  console.log(
    `/timer-state, ${perRound} calls per phase in each of ${ROUNDS} rounds (${Atomics.load(sent, 0)} reports of 200 tickets sent during the report phases)`,
  );
  for (const [name, list] of Object.entries(phases)) {
    const sorted = list.sort((a, b) => a - b);
    console.log(
      `${name.padEnd(31)} p50 ${quantile(sorted, 0.5).toFixed(2).padStart(7)} ms  p95 ${quantile(sorted, 0.95).toFixed(2).padStart(7)} ms  max ${sorted[sorted.length - 1].toFixed(2).padStart(8)} ms`,
    );
  }
  for (const [name, { p50, p95 }] of Object.entries(pairs)) {
    console.log(`${name} / the idle phase before it, ${p50.length} pairs, min / median / max (aim <= ${AIM}):`);
    console.log(`  p50 ratio ${spread(p50)}   pairs: ${p50.map((r) => r.toFixed(2)).join(" ")}`);
    console.log(`  p95 ratio ${spread(p95)}   pairs: ${p95.map((r) => r.toFixed(2)).join(" ")}`);
  }
  const base = quantile(phases["idle (before the hung fetches)"], 0.5);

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
