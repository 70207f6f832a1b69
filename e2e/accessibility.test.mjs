// Keyboard and assistive technology over every screen, against the real core, the fake Jira and
// the fake account backend: an automated audit (axe-core) of each screen of the main window and
// of the tray popover in light and dark finds nothing serious or critical, and the main road
// (pick an issue, start and stop the timer, edit a row's duration, open each view) works from the
// keyboard alone with the focus always visible.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { ISSUE, registerWithCode, startShellWorld, until } from "./shell-world.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const artifacts = join(here, "artifacts", "accessibility");
const AXE = join(here, "node_modules", "axe-core", "axe.min.js");
const EXTENSION_ID = "quillo-a11y-extension";
const EMAIL = "ada@acme.test";
const PASSWORD = "a long enough password";
const issue = (id, key, summary) => ({ id, key, fields: { summary, status: { statusCategory: { key: "indeterminate" } } } });
const ROAD = issue("10002", "PROJ-2", "Review the budget");
const ISSUES = [ISSUE, ROAD];
const SCHEMES = ["light", "dark"];
const VIEWS = ["Time Log", "Reports", "Calendar", "Goals", "Settings"];
const SECTIONS = ["Profile", "General", "Reporting", "Goals", "Appearance", "Extensions", "Updates", "Connection Setup"];
const me = { accountId: "acc-1", displayName: "Ada" };
const jiraStarted = (ms) => new Date(ms).toISOString().replace("Z", "+0000");
const sameDay = (a, b) => new Date(a).toDateString() === new Date(b).toDateString();
const SEEDED_AT = sameDay(Date.now() - 4 * 3_600_000, Date.now()) ? Date.now() - 4 * 3_600_000 : Date.now() - 26 * 3_600_000;

describe("accessibility", () => {
  let world;
  let page;
  /** Every serious or critical finding, with the screen and scheme it was found on. */
  const findings = [];
  const everyFinding = [];

  const settle = () => page.waitForTimeout(300);
  const shot = async (p, name) => {
    mkdirSync(artifacts, { recursive: true });
    await p.screenshot({ path: join(artifacts, `${name}.png`) });
  };
  /** Runs the audit over the whole document; its serious and critical findings join `findings`. */
  async function audit(p, screen) {
    await settle();
    // Colours read in the middle of a transition (a button turning enabled) are not the screen's.
    await p
      .waitForFunction(
        () => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().endTime === Infinity),
        null,
        { timeout: 5000 },
      )
      .catch(() => undefined);
    if (!(await p.evaluate(() => typeof window.axe === "object"))) await p.addScriptTag({ path: AXE });
    const found = await p.evaluate(async () => {
      const { violations } = await window.axe.run(document, { resultTypes: ["violations"] });
      return violations
        .filter((v) => v.impact === "serious" || v.impact === "critical")
        .map((v) => ({
          rule: v.id,
          impact: v.impact,
          nodes: v.nodes.slice(0, 4).map((n) => `${n.target.join(" ")} | ${n.failureSummary.replace(/\s+/g, " ")}`),
        }));
    });
    // An icon-only button is named by its own label, not by a tooltip that shows on hover.
    const unnamed = await p.evaluate(() =>
      [...document.querySelectorAll('button, [role="button"]')]
        .filter((b) => b.checkVisibility() && !b.closest('[aria-hidden="true"], [inert]') && b.textContent.trim() === "")
        .filter((b) => !b.getAttribute("aria-label")?.trim() && !b.getAttribute("aria-labelledby"))
        .map((b) => b.outerHTML.slice(0, 160)),
    );
    if (unnamed.length) found.push({ rule: "icon-button-label", impact: "serious", nodes: unnamed.slice(0, 4) });
    if (found.length === 0) return;
    // A screen with findings is kept as a picture beside the list of what was found.
    const scheme = await p.evaluate(() => document.documentElement.getAttribute("data-joy-color-scheme"));
    await shot(p, `${screen.replace(/[^a-z0-9]+/gi, "-").toLowerCase()}-${scheme}`);
    for (const f of found) findings.push({ screen, scheme, ...f });
    everyFinding.push(...found.map((f) => ({ screen, scheme, ...f })));
    writeFileSync(join(artifacts, "findings.json"), JSON.stringify(everyFinding, null, 1));
  }
  /** Audits the screen now shown in both schemes, through the system's preference ("System" mode). */
  async function auditBoth(p, screen) {
    for (const scheme of SCHEMES) {
      await p.emulateMedia({ colorScheme: scheme });
      await audit(p, screen);
    }
    await p.emulateMedia({ colorScheme: "light" });
  }
  const assertNoFindings = () => assert.deepEqual(findings.splice(0), [], "serious or critical findings");
  const wizardStep = () => page.locator("[data-wizard-step]").getAttribute("data-wizard-step", { timeout: 1000 }).catch(() => null);
  const toStep = (name) => until(`step ${name}`, async () => (await wizardStep()) === name, 15000);
  const nav = (name) => page.getByRole("navigation").first().getByRole("button", { name, exact: true });
  const section = (name) => page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name, exact: true });

  before(async () => {
    world = await startShellWorld({ env: { QUILLO_EXTENSION_IDS: EXTENSION_ID } }, { signedIn: false, issues: ISSUES });
    // Worklogs before now (yesterday's when the day has barely begun), for rows to audit.
    const worklogs = [0, 1, 2].map((i) => ({
      id: String(9001 + i),
      issueId: ISSUE.id,
      author: me,
      started: jiraStarted(SEEDED_AT + i * 3_600_000),
      timeSpentSeconds: 1800,
    }));
    const seeded = await fetch(`${world.jira.url}/_fake/seed`, {
      method: "POST",
      body: JSON.stringify({ worklogs }),
      headers: { "content-type": "application/json" },
    });
    assert.equal(seeded.ok, true);
    page = await world.browser.context.newPage();
    await page.setViewportSize({ width: 1100, height: 760 });
  });
  after(async () => {
    await world?.stop();
  });

  /** Waits until the focus is on `locator`: where a screen puts it as it appears. */
  const focusOn = (what, locator) => until(`the focus on ${what}`, () => locator.evaluate((el) => el === document.activeElement));

  it("the sign-in screens and the setup wizard have no serious finding in light or dark", async () => {
    await page.goto(world.mainUrl);
    await page.getByRole("button", { name: "Sign in" }).waitFor({ timeout: 20000 });
    // Each screen and step of the road takes the first keys typed: in its first empty field,
    // else on its main action.
    await focusOn("the e-mail", page.getByLabel("Email"));
    await shot(page, "wizard-keyboard-00a-sign-in");
    await auditBoth(page, "sign in");
    await page.getByRole("button", { name: "Forgot password?" }).click();
    await page.getByRole("button", { name: "Send verification" }).waitFor();
    await auditBoth(page, "forgot password");
    await page.goBack().catch(() => undefined);
    await page.goto(world.mainUrl);
    const screens = { form: "create account", code: "verification code" };
    await registerWithCode(page, world, { email: EMAIL, phone: "+420 123 456 789", password: PASSWORD }, async (step) => {
      if (step === "code") {
        await focusOn("the code", page.getByLabel("Verification code"));
        await shot(page, "wizard-keyboard-00b-code");
      }
      if (screens[step]) await auditBoth(page, screens[step]);
    });

    await toStep("credentials-type");
    await auditBoth(page, "wizard provider");
    // The wizard from the keyboard: the focus waits on the one available tile; back to it with Tab,
    // it shows the theme's ring (a solid outline, not the engine's own), the coming tiles are
    // passed by, and after the tile the focus waits in the first empty field, so the first keys
    // typed are kept.
    const tile = page.locator('button[data-provider="jira"]');
    await focusOn("the provider tile", tile);
    await page.keyboard.press("Shift+Tab");
    await tabTo('button[data-provider="jira"]');
    const tileRing = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    assert.equal(tileRing, "solid", "the theme's ring on the provider tile");
    await shot(page, "wizard-keyboard-01-provider");
    assert.equal(await page.getByRole("button", { name: / Soon$/ }).evaluateAll((tiles) => tiles.every((t) => t.disabled)), true);
    await page.keyboard.press("Enter");
    await toStep("credentials");
    const site = page.getByLabel("Jira Base URL");
    await until("the focus in the site field", () => site.evaluate((el) => el === document.activeElement));
    assert.equal(await page.getByLabel("Jira login email").inputValue(), EMAIL);
    await shot(page, "wizard-keyboard-02-credentials-focus");
    await page.keyboard.type(world.jira.url);
    await tabTo('input[type="password"]');
    await page.keyboard.type("jira-token");
    assert.equal(await site.inputValue(), world.jira.url, "every key typed was kept");
    await shot(page, "wizard-keyboard-03-credentials-typed");
    await auditBoth(page, "wizard credentials");
    // Past the token page's link, the next stop is Connect.
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), "Connect");
    await page.keyboard.press("Enter");
    await toStep("confirm");
    await focusOn("Proceed", page.getByRole("button", { name: "Proceed" }));
    await auditBoth(page, "wizard confirm");
    await shot(page, "wizard-keyboard-04-confirm");
    await page.keyboard.press("Enter");
    await toStep("extension");
    await focusOn("the first store", page.getByRole("button", { name: "Chrome" }));
    await auditBoth(page, "wizard extension");
    await shot(page, "wizard-keyboard-05-extension");
    // Past the other store, the next stop is Skip.
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), "Skip");
    await page.keyboard.press("Enter");
    await toStep("indexing");
    await auditBoth(page, "wizard indexing");
    await page.getByTestId("timer-bar").waitFor({ timeout: 30000 });
    assertNoFindings();
  });

  /** Every screen of the signed-in main window, in the scheme now chosen. */
  async function auditMainWindow() {
    await nav("Time Log").click();
    const row = page.locator("[data-entry-id]").first();
    await row.waitFor({ timeout: 20000 });
    await audit(page, "time log with rows and day timeline");
    await row.click({ button: "right" });
    await page.getByRole("menu", { name: "Context menu" }).waitFor();
    await audit(page, "row context menu");
    await page.keyboard.press("Escape");
    await row.getByLabel("Date").click();
    await page.getByRole("dialog", { name: "Choose a day" }).waitFor();
    await audit(page, "date popover");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Choose a day" }).waitFor({ state: "detached" });
    // The shown days become a custom range (a second pass finds it chosen already).
    if (await page.getByTitle("Choose these days").isVisible()) await page.getByTitle("Choose these days").click();
    await page.getByRole("textbox", { name: "Custom range" }).click();
    await page.getByRole("dialog", { name: "Choose a date range" }).waitFor();
    await audit(page, "date-range picker");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "New entry" }).click();
    await page.locator("[data-add-entry-panel]").first().waitFor();
    await audit(page, "manual entry");
    await page.locator("[data-add-entry-panel]").first().getByRole("button", { name: "Close" }).click();

    await nav("Reports").click();
    await page.getByRole("button", { name: "Export XLSX" }).waitFor({ timeout: 15000 });
    await audit(page, "reports");
    await nav("Calendar").click();
    await page.getByRole("button", { name: "Yearly" }).waitFor({ timeout: 15000 });
    await audit(page, "calendar monthly");
    await page.getByRole("button", { name: "Yearly" }).click();
    await audit(page, "calendar yearly");
    await page.getByRole("button", { name: "Monthly" }).click();
    await nav("Goals").click();
    await settle();
    await audit(page, "goals");
    await nav("Settings").click();
    for (const name of SECTIONS) {
      await section(name).click();
      await audit(page, `settings ${name}`);
    }
    await world.command("plugin:event|emit", { event: "show-about", payload: null });
    const about = page.getByRole("dialog");
    await about.waitFor({ timeout: 10000 });
    await audit(page, "about");
    await page.keyboard.press("Escape");
    await about.waitFor({ state: "detached" });
  }

  /** Chooses the colour mode through the app's own Appearance setting. */
  async function chooseMode(label) {
    await nav("Settings").click();
    await section("Appearance").click();
    await page.locator('[data-slide-view="theme"][aria-hidden="false"]').getByRole("button", { name: label, exact: true }).click();
    await settle();
  }

  it("every screen of the main window and the popover has no serious finding in light or dark", async () => {
    if (!sameDay(SEEDED_AT, Date.now())) {
      await page.getByRole("combobox", { name: "Period" }).click();
      await page.getByRole("option", { name: "Yesterday", exact: true }).click();
    }
    await until("the issue index", async () => (await world.command("get_sync_status")).cachedCount >= 2);
    for (const [label, scheme] of [["Light", "light"], ["Dark", "dark"]]) {
      await chooseMode(label);
      assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-joy-color-scheme")), scheme);
      await auditMainWindow();
    }
    await chooseMode("Light");

    const popover = await world.browser.context.newPage();
    await popover.setViewportSize({ width: 400, height: 560 });
    await popover.goto(new URL("tray-popover/", world.core.url).href);
    await popover.getByText("No timer running").waitFor({ timeout: 15000 });
    await auditBoth(popover, "popover");
    await world.command("start_timer", { issueKey: ISSUE.key, issueId: ISSUE.id, startedAtMs: Date.now() - 60_000 });
    await popover.getByRole("button", { name: "Stop timer" }).waitFor({ timeout: 10000 });
    await auditBoth(popover, "popover running");
    await world.command("discard_timer").catch(() => world.command("stop_timer"));
    await popover.close();
    assertNoFindings();
  });

  /** Where the focus is and whether a ring shows on it (or on the field that draws its ring). */
  const focusNow = (target) =>
    page.evaluate((selector) => {
      const el = document.activeElement;
      // Past the last control the focus leaves the page for the browser's own: no ring of ours.
      if (!el || el === document.body) return { name: "body", visible: true, there: false };
      // A ring fading in is read where its transition ends.
      for (const a of document.getAnimations()) if (a instanceof CSSTransition) a.finish();
      const layers = (shadow) => (shadow === "none" ? [] : shadow.split(/,(?![^(]*\))/));
      const opaque = (colour) => !/^transparent$|rgba\([^)]*,\s*0\)$/.test(colour.trim());
      const ring = (node, pseudo) => {
        const s = getComputedStyle(node, pseudo);
        if (s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0 && opaque(s.outlineColor)) return true;
        // A ring drawn as a shadow spreads; an ordinary drop shadow only blurs.
        return layers(s.boxShadow).some((layer) => {
          const colour = layer.match(/rgba?\([^)]*\)/)?.[0] ?? "";
          const px = [...layer.replace(colour, "").matchAll(/(-?[\d.]+)px/g)].map((m) => Number(m[1]));
          return opaque(colour) && (px[3] ?? 0) >= 1;
        });
      };
      let visible = el.matches(":focus-visible") && (ring(el) || ring(el, "::before") || ring(el, "::after"));
      // A text field's ring is drawn by its wrapper.
      for (let n = el.parentElement, i = 0; !visible && n && i < 3; n = n.parentElement, i++)
        visible = ring(n, "::before") || ring(n, "::after") || (n.matches(":focus-within") && ring(n));
      const label = el.getAttribute("aria-label") ?? el.textContent?.trim().slice(0, 40);
      return { name: `${el.tagName.toLowerCase()} "${label}"`, visible, there: el.matches(selector) };
    }, target);
  /** Presses Tab (or Shift+Tab) until `selector` has the focus; every stop on the way must show its ring. */
  async function tabTo(selector, { back = false, max = 80 } = {}) {
    for (let i = 0; i < max; i++) {
      await page.keyboard.press(back ? "Shift+Tab" : "Tab");
      const now = await focusNow(selector);
      if (!now.visible) unringed.add(now.name);
      if (now.there) return;
    }
    throw new Error(`${selector} not reached with ${back ? "Shift+Tab" : "Tab"}`);
  }
  const unringed = new Set();

  it("the main road works from the keyboard alone with the focus always visible", async () => {
    const worklogsOf = async (i) => (await fetch(`${world.jira.url}/_fake/worklogs?issue=${i.key}`)).json();
    const requests = async () => (await fetch(`${world.jira.url}/_fake/requests`)).json();
    await page.reload();
    await page.getByTestId("app-shell").waitFor({ timeout: 20000 });
    await settle();

    await tabTo('[data-testid="timer-bar"] input[aria-label="Ticket"]');
    await page.keyboard.type(ROAD.key);
    await page.getByRole("option", { name: new RegExp(`^${ROAD.key} · `) }).first().waitFor({ timeout: 15000 });
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await shot(page, "keyboard-01-issue-picked");
    await tabTo('[data-testid="start-stop"]');
    await shot(page, "keyboard-02-start-focused");
    await page.keyboard.press("Space");
    await until("the timer running", async () => (await world.command("get_timer_state")).issueKey === ROAD.key);

    // The start moved back twenty minutes, typed into the start field. It stays in today, so in
    // the first minutes after midnight the timer must first have run two of them: a timer stopped
    // under a minute becomes no worklog.
    await until("two minutes into the day", async () => Date.now() - new Date().setHours(0, 0, 0, 0) >= 120_000, 150_000);
    const start = new Date(Math.max(Date.now() - 20 * 60_000, new Date().setHours(0, 0, 0, 0)));
    const hhmm = `${String(start.getHours()).padStart(2, "0")}:${String(start.getMinutes()).padStart(2, "0")}`;
    await tabTo('[data-testid="timer-bar"] input[aria-label="Start time"]', { back: true });
    await shot(page, "keyboard-03-start-time-focused");
    await page.keyboard.press("Control+A");
    await page.keyboard.type(hhmm);
    await page.keyboard.press("Tab");
    await until("the start moved back", async () => (await world.command("get_timer_state")).startedAt <= start.getTime() + 60_000);
    await tabTo('[data-testid="start-stop"]');
    await page.keyboard.press("Enter");
    const [made] = await until("the worklog in Jira", async () => {
      const list = await worklogsOf(ROAD);
      return list.length === 1 && list;
    });

    const row = `[data-entry-id="${made.id}"]`;
    await page.locator(row).waitFor({ timeout: 20000 });
    await tabTo(`${row} input[aria-label="Duration"]`, { max: 120 });
    await shot(page, "keyboard-04-duration-focused");
    await page.keyboard.press("Control+A");
    await page.keyboard.type("45m");
    await page.keyboard.press("Enter");
    await until("the edited duration in Jira", async () => (await worklogsOf(ROAD))[0]?.timeSpentSeconds === 2700);

    for (const view of VIEWS) {
      await tabTo(`nav button[aria-label="${view}"]`, { max: 120 });
      await page.keyboard.press("Enter");
      await until(`${view} open`, async () => (await nav(view).getAttribute("aria-current")) === "page");
      await shot(page, `keyboard-05-${view.replace(/ /g, "-").toLowerCase()}`);
    }

    const list = await worklogsOf(ROAD);
    assert.equal(list.length, 1, "exactly one worklog");
    assert.equal(list[0].timeSpentSeconds, 2700);
    const writes = (await requests()).filter((r) => r.method !== "GET" && (r.path.includes(`/issue/${ROAD.key}/`) || r.path.includes(`/issue/${ROAD.id}/`)));
    assert.equal(writes.filter((r) => r.method === "POST").length, 1, "one worklog written");
    assert.equal(writes.filter((r) => r.method === "PUT").length, 1, "one duration edit");
    assert.deepEqual([...unringed], [], "focused without a visible ring");
  });

  it("a day of 60 rows is one list of its whole length that the keyboard walks to its end", async () => {
    const day = new Date();
    day.setDate(day.getDate() - 10);
    day.setHours(7, 0, 0, 0);
    const dayText = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`;
    const worklogs = Array.from({ length: 60 }, (_, i) => ({
      id: String(9500 + i),
      issueId: ISSUE.id,
      author: me,
      started: jiraStarted(day.getTime() + i * 10 * 60_000),
      timeSpentSeconds: 300,
    }));
    const seeded = await fetch(`${world.jira.url}/_fake/seed`, {
      method: "POST",
      body: JSON.stringify({ worklogs }),
      headers: { "content-type": "application/json" },
    });
    assert.equal(seeded.ok, true);
    // The core reads the day from Jira once, then the window shows it from the core.
    const range = (forceFresh) =>
      world.command("get_worklog_range", {
        startDate: dayText,
        endDate: dayText,
        startMs: new Date(day).setHours(0, 0, 0, 0),
        endMs: new Date(day).setHours(23, 59, 59, 999),
        forceFresh,
      });
    await range(true);
    await until("the day in the core", async () => (await range(false)).entries.length === 60, 60000);
    await page.reload();
    await page.getByTestId("app-shell").waitFor({ timeout: 20000 });
    await nav("Time Log").click();
    // The view listens for the day once it is drawn (its code comes with it).
    await page.getByTestId("timelog-total").waitFor({ timeout: 20000 });
    await page.evaluate((d) => window.dispatchEvent(new CustomEvent("timelog:open-day", { detail: d })), dayText);
    const items = page.getByRole("listitem").filter({ has: page.locator("[data-entry-id]") });
    await until("the day's rows", async () => (await page.locator('[aria-setsize="60"]').count()) > 0, 60000).catch(async (err) => {
      await shot(page, "time-log-60-rows-missing");
      throw err;
    });
    assert.ok((await items.count()) < 60, "a long day draws only some of its rows");
    for (const size of [{ width: 1100, height: 720 }, { width: 600, height: 450 }]) {
      await page.setViewportSize(size);
      for (const scheme of SCHEMES) {
        await page.emulateMedia({ colorScheme: scheme });
        await audit(page, `time log with 60 rows at ${size.width}`);
        await shot(page, `time-log-60-rows-${size.width}-${scheme}`);
      }
    }
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.emulateMedia({ colorScheme: "light" });
    assertNoFindings();

    // Focus enters the first row and Tab walks every row to the last, drawn as focus arrives.
    await page.locator('[aria-posinset="1"] [data-entry-id] input[aria-label="Date"]').focus();
    let furthest = 1;
    for (let i = 0; i < 800 && furthest < 60; i++) {
      await page.keyboard.press("Tab");
      const at = await page.evaluate(() => Number(document.activeElement?.closest("[aria-posinset]")?.getAttribute("aria-posinset") ?? 0));
      assert.ok(at === 0 || at >= furthest, `focus went back from row ${furthest} to row ${at}`);
      if (at === 0) break;
      furthest = at;
    }
    assert.equal(furthest, 60, "Tab reached the last row");
    await shot(page, "time-log-60-rows-last-focused");

    // At the list's end there is room under the last row, to the window's edge, for the New entry button.
    const room = await page.evaluate(() => {
      const last = document.querySelector('[aria-posinset="60"]');
      let box = last.parentElement;
      while (box && !/(auto|scroll)/.test(getComputedStyle(box).overflowY)) box = box.parentElement;
      box.scrollTop = box.scrollHeight;
      return window.innerHeight - last.getBoundingClientRect().bottom;
    });
    const button = await page.getByRole("button", { name: "New entry" }).evaluate((b) => {
      const s = getComputedStyle(b);
      return parseFloat(s.bottom) + parseFloat(s.height);
    });
    assert.ok(room >= button, `room under the last row ${room} px, the button takes ${button} px`);
  });
});
