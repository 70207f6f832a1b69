// The events the pages listen to (CoreEvents) against the names the program declares
// (config/events.json, written from src/platform/core_events.h): a name renamed, added or
// dropped on either side fails here instead of leaving a listener that never hears anything.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { CoreEventName } from "../shared/types";
import { coreConfigFile, noCoreConfig } from "../test/core-config";

interface EventsFile {
  /** Sent by the core in both desktops. */
  core: string[];
  /** The GTK desktop's own (its downloads); the headless core sends none of them. */
  desktop: string[];
}

const EVENTS_FILE = process.env.QUILLO_EVENTS_JSON ?? coreConfigFile("events.json");

function readEvents(): EventsFile {
  if (!EVENTS_FILE) return { core: [], desktop: [] };
  return JSON.parse(readFileSync(EVENTS_FILE, "utf8")) as EventsFile;
}

// Every key of CoreEvents once: the type makes a missing or an unknown key a type error.
const LISTENED: Record<CoreEventName, true> = {
  "worklog-saved": true,
  "worklogs-refreshed": true,
  "worklog-range-progress": true,
  "timer-state-changed": true,
  "pending-writes-changed": true,
  "connectivity-changed": true,
  "worklog-reconciled": true,
  "sync-warning": true,
  "main-window:navigate": true,
  "show-about": true,
  "check-for-updates": true,
  "tray-popover:refresh": true,
  "config-changed": true,
  "daily-goal-changed": true,
  "oauth-callback": true,
  "draft-kept": true,
  "download-finished": true,
  "download-failed": true,
};
const listened = Object.keys(LISTENED).sort();

const TITLE = "the core's event names";

describe.skipIf(!EVENTS_FILE)(EVENTS_FILE ? TITLE : `${TITLE} (${noCoreConfig("events.json")})`, () => {
  const { core, desktop } = readEvents();

  it.each(core)("%s, sent by the core, is a key of CoreEvents", (name) => {
    expect(listened).toContain(name);
  });

  it.each(desktop)("%s, sent by the GTK desktop, is a key of CoreEvents", (name) => {
    expect(listened).toContain(name);
  });

  it("name every key of CoreEvents, the core's or the desktop's", () => {
    expect([...core, ...desktop].sort()).toEqual(listened);
  });
});
