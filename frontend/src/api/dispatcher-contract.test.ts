// The wrappers against the core's dispatcher table (config/commands.json, written from the
// dispatcher itself): every command a wrapper calls exists, and the keys it sends are exactly
// the keys the command reads.
import { readFileSync } from "node:fs";
import { beforeEach, describe, expect, it } from "vitest";
import { coreConfigFile, noCoreConfig } from "../test/core-config";
import { FakeCore } from "../test/fake-core";
import { WRAPPER_TABLE } from "../test/wrapper-table";

interface CommandEntry {
  name: string;
  kind: "sync" | "async";
  args: string[];
  params?: { key: string; type: string; optional: boolean }[];
}

const TABLE_FILE = process.env.QUILLO_COMMANDS_JSON ?? coreConfigFile("commands.json");

function readTable(): Map<string, CommandEntry> {
  const parsed = JSON.parse(readFileSync(TABLE_FILE!, "utf8")) as { commands: CommandEntry[] };
  return new Map(parsed.commands.map((c) => [c.name, c]));
}

// Commands the views call without a wrapper, with the keys they send.
const DIRECT_CALLS: [string, string[]][] = [["set_app_icon", ["palette", "dark", "mode"]]];

let core: FakeCore;
beforeEach(() => {
  core = new FakeCore().install();
  for (const [, , cmd] of WRAPPER_TABLE)
    if (!["search_jira_issues", "refresh_cache"].includes(cmd)) core.handle(cmd, () => null);
});

const TITLE = "the core's dispatcher table";
describe.skipIf(!TABLE_FILE)(TABLE_FILE ? TITLE : `${TITLE} (${noCoreConfig("commands.json")})`, () => {
  const table = TABLE_FILE ? readTable() : new Map<string, CommandEntry>();

  it.each(WRAPPER_TABLE)("%s sends the keys its command reads", async (_name, call, cmd) => {
    await call();
    const entry = table.get(cmd);
    expect(entry, `the core has no command ${cmd}`).toBeDefined();
    const args = core.calls[0].args ?? {};
    expect(Object.keys(args).sort()).toEqual([...entry!.args].sort());
    // A key the wrapper sends as null must be one the command accepts as null.
    for (const [key, value] of Object.entries(args)) {
      if (value !== null || !entry!.params) continue;
      expect(entry!.params.find((p) => p.key === key)?.optional, `${cmd}.${key} accepts null`).toBe(true);
    }
  });

  it.each(DIRECT_CALLS)("%s, called directly, takes the keys the views send", (cmd, keys) => {
    const entry = table.get(cmd);
    expect(entry, `the core has no command ${cmd}`).toBeDefined();
    expect([...entry!.args].sort()).toEqual([...keys].sort());
  });

  it.each(["update_timer_start", "update_timer_comment"])(
    "%s runs to its end before the next call is taken up",
    (cmd) => {
      expect(table.get(cmd)?.kind).toBe("sync");
    },
  );
});
