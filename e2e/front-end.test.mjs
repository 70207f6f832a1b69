// The real front end in Chromium against the real core: the pages load from the core, their
// first command reaches it, and a gallery of the nine palettes is captured for review.
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { launchBrowser, serveFolder, startCore } from "./browser.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const artifacts = join(here, "artifacts");

/** Resolves with the first matching bridge call of the page and the core's answer to it. */
function firstCall(page, label, cmd) {
  return new Promise((resolve) => {
    page.on("response", async (response) => {
      const request = response.request();
      if (request.method() !== "POST" || !request.url().endsWith(`/ipc/${label}`)) return;
      const body = JSON.parse(request.postData() ?? "{}");
      if (body.cmd !== cmd) return;
      resolve({ body, status: response.status(), answer: await response.json().catch(() => null) });
    });
  });
}

const within = (promise, ms, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms))]);

describe("the pages served by the headless core", () => {
  let core;
  let browser;
  before(async () => {
    core = await startCore();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await core?.stop();
  });

  it("the main page's first command, the icon request, reaches the core and is answered", async () => {
    const page = await browser.context.newPage();
    const logs = [];
    page.on("console", (m) => logs.push(m.text()));
    const icon = firstCall(page, "main", "set_app_icon");
    await page.goto(new URL("main/", core.url).href);
    const call = await within(icon, 15000, "set_app_icon");
    assert.deepEqual(call.body.args, { palette: "quillo", dark: false, mode: "system" });
    assert.equal(call.status, 200);
    assert.deepEqual(call.answer, { ok: null }, `core answered ${JSON.stringify(call.answer)}; core output:\n${core.output()}`);
    await page.close();
  });

  it("the main page reads its store and renders once hydrated", async () => {
    const page = await browser.context.newPage();
    const logs = [];
    page.on("console", (m) => logs.push(m.text()));
    await page.goto(new URL("main/", core.url).href);
    await page.getByTestId("main-root").waitFor({ timeout: 15000 });
    assert.ok(logs.includes("[uds] hydrated — 0 keys"), `console:\n${logs.join("\n")}`);
    await page.close();
  });

  it("the popover page renders in its own window label", async () => {
    const page = await browser.context.newPage();
    await page.goto(new URL("tray-popover/", core.url).href);
    await page.getByTestId("popover-root").waitFor({ timeout: 15000 });
    assert.equal(await page.evaluate(() => window.__QUILLO_BRIDGE__?.windowLabel), "tray-popover");
    await page.close();
  });
});

describe("palette gallery", () => {
  it("captures the nine palettes, light and dark, for review", async () => {
    const folder = join(here, "..", "frontend", "dist-gallery");
    assert.ok(existsSync(join(folder, "gallery.html")), "frontend/dist-gallery is missing: run `npm run build` in frontend/");
    const server = await serveFolder(folder);
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.goto(`${server.url}gallery.html`);
      await page.locator("[data-palette]").nth(8).waitFor({ timeout: 15000 });
      assert.equal(await page.locator("[data-palette]").count(), 9);
      await page.evaluate(() => document.fonts.ready);
      mkdirSync(artifacts, { recursive: true });
      const path = join(artifacts, "palette-gallery.png");
      await page.screenshot({ path, fullPage: true });
      assert.ok(existsSync(path));
      console.log(`palette gallery: ${path}`);
    } finally {
      await browser.close();
      await server.close();
    }
  });

  it("draws the loading button's dots whole inside their box", async () => {
    const folder = join(here, "..", "frontend", "dist-gallery");
    assert.ok(existsSync(join(folder, "gallery.html")), "frontend/dist-gallery is missing: run `npm run build` in frontend/");
    const server = await serveFolder(folder);
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.goto(`${server.url}gallery.html`);
      const dots = page.locator("[data-loading-animation] svg");
      await dots.waitFor({ timeout: 15000 });
      const boxes = await page.evaluate(() => {
        const box = (e) => {
          const b = e.getBoundingClientRect();
          return { top: b.top, bottom: b.bottom, left: b.left, right: b.right, height: b.height };
        };
        const wrapper = document.querySelector("[data-loading-animation]");
        return { wrapper: box(wrapper), svg: box(wrapper.querySelector("svg")), button: box(wrapper.closest("button")) };
      });
      // An SVG left inline sits on the text baseline, 5 px below its 9 px box, and is cut off.
      assert.ok(boxes.svg.height >= 8.5, `dots ${boxes.svg.height}px high`);
      for (const outer of [boxes.wrapper, boxes.button]) {
        assert.ok(boxes.svg.top >= outer.top - 0.5 && boxes.svg.bottom <= outer.bottom + 0.5, JSON.stringify(boxes));
      }
      mkdirSync(artifacts, { recursive: true });
      const path = join(artifacts, "loading-button.png");
      await page.locator("[data-sample=loading-button] button").screenshot({ path });
      console.log(`loading button: ${path}`);
    } finally {
      await browser.close();
      await server.close();
    }
  });
});
