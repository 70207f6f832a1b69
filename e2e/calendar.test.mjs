// The calendar against the real core, the fake Jira and the fake account backend: three months of
// worklogs seeded in Jira, the month's day cards against the fake's own per-day totals, a short
// day's drawer with its gap, a free day that reaches the backend and survives a reload, and no
// new range request while switching months of a loaded year.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { ISSUE, startShellWorld, until } from "./shell-world.mjs";

const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts");
const pad = (n) => String(n).padStart(2, "0");
const dayText = (d) =>
  `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
/** Jira's start text of a local time. */
const jiraStart = (d) => d.toISOString().replace("Z", "+0000");
const at = (day, h, m = 0) =>
  new Date(day.getFullYear(), day.getMonth(), day.getDate(), h, m);

describe("the calendar with the real core", () => {
  let world;
  let page;
  const today = new Date();
  // The short day: the most recent weekday before today in this month (or today itself).
  let shortDay = new Date(
    today.getFullYear(),
    today.getMonth(),
    today.getDate(),
  );
  while (
    shortDay.getDate() > 1 &&
    (shortDay.getDay() === 0 ||
      shortDay.getDay() === 6 ||
      dayText(shortDay) === dayText(today))
  )
    shortDay = new Date(
      shortDay.getFullYear(),
      shortDay.getMonth(),
      shortDay.getDate() - 1,
    );

  before(async () => {
    world = await startShellWorld();
    // Three months: every weekday of the two months before this one and of this one up to
    // yesterday, one to five hours from 09:00; the short day instead 09:00-10:00 and 10:20-11:00.
    const worklogs = [];
    for (let back = 2; back >= 0; back--) {
      const month = new Date(today.getFullYear(), today.getMonth() - back, 1);
      for (
        let d = new Date(month);
        d.getMonth() === month.getMonth() && d < today;
        d.setDate(d.getDate() + 1)
      ) {
        if (
          d.getDay() === 0 ||
          d.getDay() === 6 ||
          dayText(d) === dayText(shortDay)
        )
          continue;
        const hours = 1 + (d.getDate() % 5);
        worklogs.push({
          issueId: ISSUE.id,
          started: jiraStart(at(d, 9)),
          timeSpentSeconds: hours * 3600,
        });
      }
    }
    worklogs.push({
      issueId: ISSUE.id,
      started: jiraStart(at(shortDay, 9)),
      timeSpentSeconds: 3600,
    });
    worklogs.push({
      issueId: ISSUE.id,
      started: jiraStart(at(shortDay, 10, 20)),
      timeSpentSeconds: 2400,
    });
    const seeded = await fetch(`${world.jira.url}/_fake/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ worklogs }),
    });
    assert.equal(seeded.status, 200);
    page = await world.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 860 });
  });
  after(async () => {
    await world?.stop();
  });

  const card = (day) => page.locator(`[data-day-card="${day}"]`);
  const jiraRangeRequests = async () =>
    (await (await fetch(`${world.jira.url}/_fake/requests`)).json()).filter(
      (r) => /worklog|search/.test(r.path),
    ).length;

  async function openCalendar() {
    await page.getByTestId("app-shell").waitFor({ timeout: 20000 });
    await page.getByRole("button", { name: "Calendar" }).click();
    await card(dayText(shortDay)).waitFor({ timeout: 20000 });
  }

  it("shows each day's total as the fake Jira holds it", async () => {
    await page.goto(world.mainUrl);
    await openCalendar();
    const totals = new Map();
    for (const w of await world.jiraWorklogs()) {
      const key = dayText(new Date(w.started.replace("+0000", "Z")));
      totals.set(key, (totals.get(key) ?? 0) + w.timeSpentSeconds);
    }
    const hours = (s) => (s > 0 ? `${Math.round((s / 3600) * 10) / 10}h` : "–");
    await until("the month's totals", async () => {
      for (
        let d = new Date(today.getFullYear(), today.getMonth(), 1);
        d <= today;
        d.setDate(d.getDate() + 1)
      ) {
        const text = await card(dayText(d)).textContent();
        if (!text?.endsWith(hours(totals.get(dayText(d)) ?? 0))) return false;
      }
      return true;
    });

    mkdirSync(artifacts, { recursive: true });
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForTimeout(400);
      await page.screenshot({
        path: join(artifacts, `calendar-month-${scheme}.png`),
      });
    }
    await page.getByRole("button", { name: "Yearly" }).click();
    await page.locator("[data-month-card]").first().waitFor();
    await page.waitForTimeout(600);
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForTimeout(400);
      await page.screenshot({
        path: join(artifacts, `calendar-year-${scheme}.png`),
      });
    }
    await page.emulateMedia({ colorScheme: "light" });
    await page.getByRole("button", { name: "Monthly" }).click();
    await card(dayText(shortDay)).waitFor();
  });

  it("switching months of a loaded year asks Jira for nothing more", async () => {
    await page.waitForTimeout(1500);
    const before = await jiraRangeRequests();
    const month = page.getByRole("combobox", { name: "Month" });
    const names = [
      "January",
      "February",
      "March",
      "April",
      "May",
      "June",
      "July",
      "August",
      "September",
      "October",
      "November",
      "December",
    ];
    for (const back of [1, 2, 0]) {
      const index = (today.getMonth() - back + 12) % 12;
      if (index > today.getMonth()) continue;
      await month.click();
      await page
        .getByRole("option", { name: names[index], exact: true })
        .click();
      await card(dayText(new Date(today.getFullYear(), index, 1))).waitFor();
    }
    assert.equal(await jiraRangeRequests(), before);
  });

  it("lists a short day's gap in its drawer", async () => {
    await card(dayText(shortDay)).click();
    const drawer = page.getByRole("dialog", { name: /^Entries of / });
    await drawer.getByText("10:00 → 10:20").waitFor({ timeout: 5000 });
    assert.equal(await drawer.locator("[data-drawer-row]").count(), 2);
    await page.screenshot({ path: join(artifacts, "calendar-drawer.png") });
  });

  it("fills the gap with one worklog of its length, through the manual entry", async () => {
    const before = (await world.jiraWorklogs()).length;
    const drawer = page.getByRole("dialog", { name: /^Entries of / });
    await drawer.getByRole("button", { name: "Fill gap" }).click();
    const panel = page.locator("[data-fill-gap-drawer]");
    await panel.getByRole("combobox", { name: "Ticket" }).click();
    await page.getByRole("option", { name: /PROJ-1 · Write the quarterly report/ }).click({ timeout: 15000 });
    await panel.getByRole("button", { name: "Save entry" }).click();
    const added = await until(
      "the gap's worklog in Jira",
      async () => {
        const list = await world.jiraWorklogs();
        return list.length > before ? list.find((w) => dayText(new Date(w.started.replace("+0000", "Z"))) === dayText(shortDay) && w.timeSpentSeconds === 1200) : null;
      },
      30000,
    );
    assert.equal(new Date(added.started.replace("+0000", "Z")).getTime(), at(shortDay, 10).getTime());
    await page.waitForTimeout(1000);
    assert.equal((await world.jiraWorklogs()).length, before + 1);
  });

  it("opens the day in the Time Log", async () => {
    await card(dayText(shortDay)).click();
    const drawer = page.getByRole("dialog", { name: /^Entries of / });
    await drawer.getByRole("button", { name: "Open in Time Log" }).click();
    const shown = `${pad(shortDay.getDate())}/${pad(shortDay.getMonth() + 1)}/${shortDay.getFullYear()}`;
    await until("the day in the Time Log", async () => {
      const values = await page
        .locator('[data-screen="Time Log"] input')
        .evaluateAll((inputs) => inputs.map((i) => i.value));
      return values.includes(`${shown} → ${shown}`);
    });
    await page.getByRole("button", { name: "Calendar" }).click();
    await card(dayText(shortDay)).waitFor();
  });

  it("a day marked free lowers the month goal, reaches the backend and survives a reload", async () => {
    // The first working weekday of this month that is not the short day.
    let free = new Date(today.getFullYear(), today.getMonth(), 1);
    while (
      free.getDay() === 0 ||
      free.getDay() === 6 ||
      dayText(free) === dayText(shortDay)
    )
      free.setDate(free.getDate() + 1);
    const key = dayText(free);
    const monthCard = page.locator(`[data-month-card="${key.slice(0, 7)}"]`);
    const goalHours = async () => {
      await page.getByRole("button", { name: "Yearly" }).click();
      await monthCard.waitFor();
      const label = (await monthCard.getAttribute("aria-label")) ?? "";
      await page.getByRole("button", { name: "Monthly" }).click();
      await card(key).waitFor();
      return Number(/ of ([\d.]+)h$/.exec(label)?.[1]);
    };
    const goalBefore = await goalHours();
    await card(key).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Mark as free day" }).click();
    await until("the free label", async () =>
      (await card(key).textContent())?.includes("Free"),
    );
    await until("the free day in the backend", async () =>
      (await world.backend.rows("free_days")).some((row) => row.day === key),
    );
    assert.equal(await goalHours(), goalBefore - 8);
    await page.reload();
    await openCalendar();
    await until("the free label after a reload", async () =>
      (await card(key).textContent())?.includes("Free"),
    );
    assert.equal(await goalHours(), goalBefore - 8);
  });
});
