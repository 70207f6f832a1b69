// The main window's frame as a person meets it, against the real core, the fake Jira and the
// fake account backend: the issue list opens against its field and inside the window at every
// width down to the window's minimum, the timer bar's controls carry their own names, and every
// palette's bar is kept as a picture in light and dark.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { startShellWorld, until } from "./shell-world.mjs";

const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts");
const PALETTES = ["oru", "quillo", "love", "halloween", "czech", "aurora", "sakura", "cyber", "nordic"];
const HEIGHT = 720;
const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) <= 1, `${what}: ${actual} against ${expected}`);

describe("the main window's frame", () => {
  let world;
  let page;
  before(async () => {
    world = await startShellWorld();
    page = await world.browser.context.newPage();
    mkdirSync(artifacts, { recursive: true });
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 15000 });
    await until("the issue index", async () => (await world.command("get_sync_status")).cachedCount > 0);
  });
  after(async () => {
    await world?.stop();
  });

  const field = () => page.getByRole("combobox", { name: "Ticket" });

  it("opens the issue list against its field and inside the window at 1100, 800 and 600 px", async () => {
    for (const width of [1100, 800, 600]) {
      await page.setViewportSize({ width, height: HEIGHT });
      await field().click();
      await field().fill("PROJ");
      const list = page.getByRole("listbox");
      await list.getByRole("option", { name: /PROJ-1 · Write the quarterly report/ }).waitFor({ timeout: 15000 });
      // The entry animation moves the list a few pixels: measure it at rest.
      await page.waitForTimeout(300);
      const box = await page.evaluate(() => {
        const rect = (el) => el.getBoundingClientRect().toJSON();
        return {
          field: rect(document.querySelector('[data-testid="ticket-select"] .MuiAutocomplete-root')),
          // Other views keep list boxes of their own in the page (closed, of no size): the open one.
          // Other views keep closed list boxes of their own in the page: the one with the issues.
          list: rect([...document.querySelectorAll('[role="listbox"]')].find((l) => l.textContent.includes("PROJ-1"))),
          pageWidth: document.documentElement.scrollWidth,
          inner: window.innerWidth,
        };
      });
      await page.screenshot({ path: join(artifacts, `frame-picker-${width}.png`) });
      const wanted = Math.min(box.field.width + 89, box.inner - 16);
      near(box.list.width, wanted, `list width at ${width}`);
      near(box.list.top, box.field.bottom + 10, `list top at ${width}`);
      const left = Math.min(box.field.left - 12, box.inner - 8 - wanted);
      near(box.list.left, Math.max(8, left), `list left at ${width}`);
      assert.ok(box.list.left >= 7.5 && box.list.right <= box.inner - 7.5, `inside the window at ${width}: ${JSON.stringify(box)}`);
      assert.ok(box.list.left >= 72, `clear of the side navigation at ${width}`);
      assert.equal(box.pageWidth, box.inner, `the page does not grow sideways at ${width}`);
      await page.keyboard.press("Escape");
      await field().blur();
      await list.waitFor({ state: "detached" });
    }
    await page.setViewportSize({ width: 1100, height: HEIGHT });
  });

  it("names the bar's controls by what they do, and keeps the stop tip above Stop, clear of the running time and inside the window", async () => {
    const start = page.getByRole("button", { name: "Start", exact: true });
    await start.waitFor();
    assert.equal(await page.getByRole("button", { name: "Open" }).count(), 0);
    assert.equal(await page.getByRole("button", { name: "Settings" }).count(), 1);
    assert.equal(await page.getByRole("button", { name: "New entry" }).count(), 1);
    await start.click();
    await page.getByTestId("running-time").waitFor();
    const stop = page.getByRole("button", { name: "Stop", exact: true });
    await stop.hover();
    const tip = page.getByRole("tooltip", { name: "Hold ⇧ + click to discard" });
    await tip.waitFor();
    assert.equal(await stop.getAttribute("aria-describedby"), await tip.getAttribute("id"));
    await page.waitForTimeout(300);
    const [tipBox, stopBox, timeBox] = [await tip.boundingBox(), await stop.boundingBox(), await page.getByTestId("running-time").boundingBox()];
    const inner = await page.evaluate(() => window.innerWidth);
    assert.ok(tipBox.y + tipBox.height <= stopBox.y + 1, "the tip sits above Stop");
    assert.ok(tipBox.x >= 0 && tipBox.y >= 0 && tipBox.x + tipBox.width <= inner, `the tip is inside the window: ${JSON.stringify({ tipBox, stopBox, inner })}`);
    const overlaps = tipBox.x < timeBox.x + timeBox.width && timeBox.x < tipBox.x + tipBox.width && tipBox.y < timeBox.y + timeBox.height && timeBox.y < tipBox.y + tipBox.height;
    assert.ok(!overlaps, "the running time stays in sight");
    await page.screenshot({ path: join(artifacts, "frame-stop-tip.png") });
    await page.keyboard.down("Shift");
    await page.getByRole("button", { name: "Discard", exact: true }).waitFor();
    await page.keyboard.up("Shift");
    await page.mouse.move(400, 400);
    assert.equal(await page.getByRole("button", { name: "Add a note" }).count(), 1);
  });

  it("lays the fields flat on the bar in dark mode and gives New entry the side bar's colour", async () => {
    await page.emulateMedia({ colorScheme: "dark" });
    const colours = await page.evaluate(() => {
      const bg = (el) => getComputedStyle(el).backgroundColor;
      const nav = document.querySelector("nav > div");
      return {
        ticket: bg(document.querySelector('[data-testid="ticket-select"] .MuiAutocomplete-root')),
        start: bg(document.querySelector('input[aria-label="Start time"]').parentElement),
        sidebar: bg(nav),
        newEntry: bg(document.querySelector('button[aria-label="New entry"]')),
      };
    });
    assert.equal(colours.ticket, "rgba(0, 0, 0, 0)");
    assert.equal(colours.start, "rgba(0, 0, 0, 0)");
    assert.equal(colours.newEntry, colours.sidebar);
    await page.emulateMedia({ colorScheme: "light" });
  });

  it("keeps every palette's running timer bar as a picture, light and dark", async () => {
    for (const palette of PALETTES) {
      await page.evaluate((key) => {
        localStorage.setItem("color-palette", key);
        window.dispatchEvent(new CustomEvent("palette-change", { detail: key }));
      }, palette);
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.waitForTimeout(150);
        await page.getByTestId("timer-bar").screenshot({ path: join(artifacts, `frame-bar-${palette}-${scheme}.png`) });
      }
    }
    await page.emulateMedia({ colorScheme: "light" });
    await page.screenshot({ path: join(artifacts, "frame-window-nordic.png") });
    await page.getByRole("button", { name: "Stop", exact: true }).hover();
    await page.keyboard.down("Shift");
    await page.getByRole("button", { name: "Discard", exact: true }).click();
    await page.keyboard.up("Shift");
    await page.getByTestId("running-time").waitFor({ state: "detached" });
  });
});
