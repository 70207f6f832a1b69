import { beforeEach, describe, expect, it } from "vitest";
import { FakeCore } from "../test/fake-core";
import { checkForUpdate, getAppVersion, installUpdateAndRestart, type UpdateOffer } from "./updater";

const offerText = { currentVersion: "1.0.9", version: "1.2.0", date: "", body: "", rawJson: {} };

let core: FakeCore;
beforeEach(() => {
  core = new FakeCore().install();
});

describe("updater plugin wrappers", () => {
  it("checks without options and passes the offer through", async () => {
    core.updateOffer = offerText;
    const offer = await checkForUpdate();
    expect(core.calls[0]).toStrictEqual({ cmd: "plugin:updater|check", args: {} });
    expect(offer).toStrictEqual({ ...offerText, rid: 1000 });
  });

  it("installs the offer by its handle with a progress channel it closes, then restarts", async () => {
    core.updateOffer = offerText;
    const offer = (await checkForUpdate())!;
    await installUpdateAndRestart(offer);
    const [install] = core.callsOf("plugin:updater|download_and_install");
    expect(install.args).toStrictEqual({ rid: 1000, onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) });
    expect(core.channels.size).toBe(0);
    expect(core.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it.each<[string, (c: FakeCore, offer: UpdateOffer) => UpdateOffer, string]>([
    [
      "a bad signature",
      (c, offer) => {
        c.installError = "update signature check failed";
        return offer;
      },
      "update signature check failed",
    ],
    ["a handle no check gave", (_c, offer) => ({ ...offer, rid: 1 }), "unknown update resource"],
  ])("does not restart after %s", async (_name, arrange, error) => {
    core.updateOffer = offerText;
    const offer = arrange(core, (await checkForUpdate())!);
    await expect(installUpdateAndRestart(offer)).rejects.toBe(error);
    expect(core.channels.size).toBe(0);
    expect(core.restarts).toBe(0);
  });

  it("reads the application's version", async () => {
    await expect(getAppVersion()).resolves.toBe("1.0.9");
  });
});
