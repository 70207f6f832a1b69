// What a Time Log row costs the main page: the same front end in headless Chromium (the
// end-to-end world: the real headless core, the fake Jira), N one-minute worklogs today, then N
// more; at each the page is loaded again and, after a full collection, its JavaScript heap and
// DOM nodes are read. Prints the cost of a row and the heap's objects by constructor, most grown
// first. A long list draws only the rows near its visible part, so a row beyond it costs little.
//   node bench/soak/row-cost.mjs [--rows N] [--top N]
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startShellWorld } from "../../e2e/shell-world.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = process.env.BUILD ?? join(root, "build", "dev");
process.env.QUILLO_BIN ??= join(build, "src", "main", "quillo");
process.env.QUILLO_FAKE_JIRA ??= join(build, "tests", "fakes", "jira", "fake_jira");
const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? Number(argv[i + 1]) : fallback;
};
const rows = option("--rows", 50);
const top = option("--top", 30);
const issue = (id, key, summary) => ({
  id,
  key,
  fields: { summary, status: { statusCategory: { key: "indeterminate" } } },
});
const ISSUES = [issue("10001", "SOAK-1", "Plan the sprint"), issue("10002", "SOAK-2", "Review the pull requests")];

async function snapshotByName(session) {
  const chunks = [];
  const take = (c) => chunks.push(c.chunk);
  session.on("HeapProfiler.addHeapSnapshotChunk", take);
  await session.send("HeapProfiler.takeHeapSnapshot", {
    reportProgress: false,
  });
  session.off("HeapProfiler.addHeapSnapshotChunk", take);
  const snap = JSON.parse(chunks.join(""));
  const f = snap.snapshot.meta.node_fields;
  const width = f.length;
  const [iType, iName, iSize] = ["type", "name", "self_size"].map((n) => f.indexOf(n));
  const types = snap.snapshot.meta.node_types[0];
  const out = new Map();
  for (let i = 0; i < snap.nodes.length; i += width) {
    const type = types[snap.nodes[i + iType]];
    const name =
      type === "object" || type === "native" || type === "closure"
        ? `${type}:${snap.strings[snap.nodes[i + iName]].replace(/ @\d+$/, "")}`
        : `(${type})`;
    const slot = out.get(name) ?? { count: 0, bytes: 0 };
    slot.count++;
    slot.bytes += snap.nodes[i + iSize];
    out.set(name, slot);
  }
  return out;
}

const world = await startShellWorld({}, { issues: ISSUES });
try {
  const { command } = world;
  await command("upsert_issues_batch", {
    issues: ISSUES.map((i) => ({
      issueId: i.id,
      issueKey: i.key,
      summary: i.fields.summary,
      statusCategory: "indeterminate",
    })),
  });
  const addRows = async (n, from) => {
    const dayStart = new Date();
    dayStart.setHours(0, 1, 0, 0);
    for (let k = 0; k < n; k++)
      await command("create_worklog", {
        issueId: ISSUES[k % 2].id,
        startedAtMs: dayStart.getTime() + (from + k) * 60_000,
        durationSec: 60,
        comment: `row ${from + k}`,
      });
  };
  const main = await world.browser.context.newPage();
  await main.setViewportSize({ width: 1100, height: 720 });
  await main.goto(world.mainUrl);
  await main.locator('[data-testid="start-stop"]').waitFor({ timeout: 60_000 });
  const session = await world.browser.context.newCDPSession(main);
  await session.send("HeapProfiler.enable");
  const rowCount = () => main.evaluate(() => document.querySelectorAll("[data-entry-id]").length);
  const measure = async (label, n) => {
    await main.reload();
    const total = main.getByTestId("timelog-total");
    const shown = n >= 60 ? `${Math.floor(n / 60)}h ${n % 60}m` : `${n}m`;
    for (const end = Date.now() + 30_000; (await total.textContent().catch(() => "")) !== shown;) {
      if (Date.now() > end) throw new Error(`the Time Log did not show ${n} rows`);
      await new Promise((r) => setTimeout(r, 200));
    }
    await new Promise((r) => setTimeout(r, 3000));
    await session.send("HeapProfiler.collectGarbage");
    const heap = await session.send("Runtime.getHeapUsage");
    const dom = await session.send("Memory.getDOMCounters");
    console.log(
      `${label}: heap ${(heap.usedSize / 1048576).toFixed(2)} MiB, ${dom.nodes} nodes, ${dom.jsEventListeners} listeners, ${await rowCount()} rows drawn`,
    );
    return {
      heap: heap.usedSize,
      nodes: dom.nodes,
      byName: await snapshotByName(session),
    };
  };
  await addRows(rows, 0);
  const a = await measure(`${rows} rows`, rows);
  await addRows(rows, rows);
  const b = await measure(`${2 * rows} rows`, 2 * rows);
  console.log(
    `a row: ${((b.heap - a.heap) / rows / 1024).toFixed(1)} KiB of heap, ${((b.nodes - a.nodes) / rows).toFixed(1)} nodes`,
  );
  const grown = [...b.byName].map(([k, v]) => [
    k,
    v.count - (a.byName.get(k)?.count ?? 0),
    v.bytes - (a.byName.get(k)?.bytes ?? 0),
  ]);
  grown.sort((x, y) => y[2] - x[2]);
  console.log("\nper row: objects, bytes, by constructor");
  for (const [k, c, bytes] of grown.slice(0, top))
    console.log(`${(c / rows).toFixed(1).padStart(8)} ${(bytes / rows).toFixed(0).padStart(8)}  ${k}`);
} finally {
  await world.stop();
}
