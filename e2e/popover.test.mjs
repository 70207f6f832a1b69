// The tray popover's page against the real core: the browser extension reports its tabs through
// the core's local API, and the popover's "Currently viewing" row and browser rows follow what
// was reported (a ticket not cached yet from the report after its fetch); a press on a row
// starts the timer in the core.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { startShellWorld, until } from "./shell-world.mjs";

const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts");
const EXTENSION_ID = "popovertestextensionidabcdefghij";
const HOSTILE = '<img src=x onerror="window.__owned=1">';

const jiraIssue = (n, summary) => ({
  id: String(20000 + n),
  key: `PROJ-${n}`,
  fields: { summary, status: { statusCategory: { key: "indeterminate" } } },
});
const ISSUES = [
  jiraIssue(1, "Write the quarterly report"),
  jiraIssue(2, "Review the budget"),
  jiraIssue(3, HOSTILE),
  jiraIssue(4, "Plan the offsite"),
];

describe("the tray popover with the real core", () => {
  let world;
  let page;
  before(async () => {
    world = await startShellWorld({ env: { QUILLO_EXTENSION_IDS: EXTENSION_ID } }, { issues: ISSUES });
    page = await world.browser.context.newPage();
    await page.setViewportSize({ width: 400, height: 560 });
  });
  after(async () => {
    await world?.stop();
  });

  /** What the extension posts: the visible tickets and the active one, from its own origin. */
  const report = async (activeKey, otherKeys) => {
    const ticket = (key) => ({ issueKey: key, issueSummary: ISSUES.find((i) => i.key === key).fields.summary });
    const res = await fetch(`http://127.0.0.1:${world.apiPort}/visible-tickets`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Origin: `chrome-extension://${EXTENSION_ID}` },
      body: JSON.stringify({
        tickets: [activeKey, ...otherKeys].filter(Boolean).map(ticket),
        activeIssue: activeKey ? ticket(activeKey) : null,
      }),
    });
    assert.equal(res.status, 200, await res.text());
  };
  const rowKeys = (section) =>
    page
      .getByRole("region", { name: section })
      .getByRole("button")
      .evaluateAll((rows) => rows.map((r) => r.querySelector(".MuiChip-label")?.textContent ?? ""));

  it("follows the tabs the extension reports", async () => {
    await page.goto(new URL("tray-popover/", world.core.url).href);
    await page.getByText("No timer running").waitFor({ timeout: 15000 });

    await report("PROJ-1", ["PROJ-2", "PROJ-3", "PROJ-2"]);
    // A ticket the cache does not know yet (the report can come before the issue index has
    // cached them) is fetched from Jira in the background and listed from the extension's next
    // report on, which the extension sends with its tabs' next change or its heartbeat.
    await until("the reported tickets in the core's cache", async () => {
      const cached = await Promise.all(
        ["PROJ-1", "PROJ-2", "PROJ-3"].map(async (key) =>
          (await world.command("search_issues_cache", { query: key })).some((i) => i.issueKey === key),
        ),
      );
      return cached.every(Boolean);
    }, 60000);
    await report("PROJ-1", ["PROJ-2", "PROJ-3", "PROJ-2"]);
    await page.getByRole("region", { name: "Currently viewing" }).waitFor({ timeout: 20000 });
    await until("both other tabs", async () => (await rowKeys("Other browser tabs")).length === 2);
    assert.deepEqual(await rowKeys("Currently viewing"), ["PROJ-1"]);
    assert.deepEqual(await rowKeys("Other browser tabs"), ["PROJ-2", "PROJ-3"]);
    // A summary from Jira is text, never markup.
    assert.equal(await page.getByText(HOSTILE).count(), 1);
    assert.equal(await page.evaluate(() => document.querySelectorAll("img[src=x]").length + (window.__owned ?? 0)), 0);

    mkdirSync(artifacts, { recursive: true });
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: join(artifacts, `popover-${scheme}.png`) });
    }
    await page.emulateMedia({ colorScheme: "light" });

    await report("PROJ-4", ["PROJ-1"]);
    await until("the new active tab", async () => (await rowKeys("Currently viewing"))[0] === "PROJ-4");
    assert.deepEqual(await rowKeys("Other browser tabs"), ["PROJ-1"]);
  });

  it("starts the timer from the active tab's row and then offers to switch", async () => {
    await page.getByRole("region", { name: "Currently viewing" }).getByRole("button").click();
    await until("the timer in the core", async () => (await world.command("get_timer_state")).issueKey === "PROJ-4");
    await page.getByRole("button", { name: "Stop timer" }).waitFor();
    // The running issue leaves the browser rows; the other tab now switches.
    assert.equal(await page.getByRole("region", { name: /^Currently viewing/ }).count(), 0);
    await page.getByRole("region", { name: "Other browser tabs" }).getByRole("button").click();
    await page.getByText("Switched to PROJ-1").waitFor();
    assert.equal((await world.command("get_timer_state")).issueKey, "PROJ-1");
    await page.getByRole("button", { name: "Stop timer" }).click();
    await page.getByText("No timer running").waitFor();
    assert.equal((await world.command("get_timer_state")).isRunning, false);
  });
  it("shows a stop's notice above the footer's buttons and inside the window while it rises and stays", async () => {
    const issue = ISSUES[1];
    const footer = await page.locator("footer").boundingBox();
    const height = await page.evaluate(() => window.innerHeight);
    mkdirSync(artifacts, { recursive: true });
    for (const [i, scheme] of ["light", "dark"].entries()) {
      await page.emulateMedia({ colorScheme: scheme });
      await world.command("start_timer", { issueKey: issue.key, issueId: issue.id, startedAtMs: Date.now() - 5 * 60_000 });
      await page.getByRole("button", { name: "Stop timer" }).click();
      const notice = page.locator(".MuiSnackbar-root").filter({ hasText: "Worklog saved" });
      await notice.waitFor();
      // Every frame of its rise, until its animation has finished.
      const boxes = await notice.evaluate(
        (el) =>
          new Promise((resolve) => {
            const seen = [];
            const frame = () => {
              const r = el.getBoundingClientRect();
              seen.push({ top: r.top, bottom: r.bottom });
              if (el.getAnimations().every((a) => a.playState === "finished")) resolve(seen);
              else requestAnimationFrame(frame);
            };
            frame();
          }),
      );
      assert.ok(boxes.length > 1, "the rise was seen");
      for (const b of boxes) {
        assert.ok(b.bottom <= footer.y + 0.5, `above the footer (${footer.y}) in ${scheme}: ${JSON.stringify(b)}`);
        assert.ok(b.top >= 0 && b.bottom <= height, `inside the window in ${scheme}: ${JSON.stringify(b)}`);
      }
      await page.screenshot({ path: join(artifacts, `popover-toast-${scheme}.png`) });
      const sent = async () => (await (await fetch(`${world.jira.url}/_fake/worklogs?issue=${issue.key}`)).json()).length;
      await until("the worklog in Jira", async () => (await sent()) === i + 1);
      await notice.waitFor({ state: "detached" });
    }
    await page.emulateMedia({ colorScheme: "light" });
  });
});
