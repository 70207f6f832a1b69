// The main window's own title bar against the real core without a display: its buttons reach the
// headless desktop's windows, which record what a window manager would do.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { startShellWorld, until } from "./shell-world.mjs";

const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts");

describe("the main window's title bar with the real core", () => {
  let world;
  let page;
  before(async () => {
    world = await startShellWorld();
    page = await world.browser.context.newPage();
    await page.goto(world.mainUrl);
    await page.getByTestId("app-shell").waitFor({ timeout: 15000 });
  });
  after(async () => {
    await world?.stop();
  });

  const windowState = async () => ({
    maximized: await world.command("plugin:window|is_maximized"),
    minimized: await world.command("plugin:window|is_minimized"),
  });

  it("maximises and restores, and minimises, the window it is in", async () => {
    const maximize = page.getByRole("button", { name: "Maximize" });
    await maximize.waitFor({ timeout: 15000 });
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "title-bar.png"), clip: { x: 0, y: 0, width: 1280, height: 120 } });
    assert.deepEqual(await windowState(), { maximized: false, minimized: false });
    await maximize.click();
    await until("a maximised window", async () => (await windowState()).maximized);
    await maximize.click();
    await until("a restored window", async () => !(await windowState()).maximized);
    await page.getByRole("button", { name: "Minimize" }).click();
    await until("a minimised window", async () => (await windowState()).minimized);
  });
});
