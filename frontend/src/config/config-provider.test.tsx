import { QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { signInWithEmail, signOut } from "../api/account";
import { createBackendClient, setBackendClient } from "../api/backend";
import { UDS_KEYS, udsReady, udsSet } from "../api/uds";
import { AuthProvider } from "../auth/AuthProvider";
import { createWindowQueryClient } from "../hooks/query-client";
import { FakeBackend, memoryStorage } from "../test/fake-backend";
import { FakeCore } from "../test/fake-core";
import { flushConfigQueue, queueFreeDayChange, readConfigQueue } from "./config-queue";
import { ConfigProvider, useConfig } from "./ConfigProvider";

let fake: FakeBackend;
let me: string;
beforeAll(async () => {
  await udsReady;
  fake = await new FakeBackend().start();
  me = fake.addUser("me@example.com", "pw");
});
afterAll(() => fake.stop());
beforeEach(async () => {
  new FakeCore().install();
  setBackendClient(createBackendClient({ url: fake.url, key: "anon" }, memoryStorage()));
  for (const rows of fake.tables.values()) rows.length = 0;
  fake.requests.length = 0;
  fake.unreachable.clear();
  for (const key of [UDS_KEYS.CONFIG_QUEUE, UDS_KEYS.GOALS, UDS_KEYS.FREE_DAYS, UDS_KEYS.APP_CONFIG]) udsSet(key, null);
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

function mountConfig() {
  const client = createWindowQueryClient("main");
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <AuthProvider>
        <ConfigProvider>{children}</ConfigProvider>
      </AuthProvider>
    </QueryClientProvider>
  );
  return renderHook(() => useConfig(), { wrapper });
}

describe("config queue", () => {
  it("a free day added then removed offline leaves one remove", () => {
    queueFreeDayChange("2026-01-07", "add");
    queueFreeDayChange("2026-01-07", "remove");
    expect(readConfigQueue().freeDays).toEqual({ "2026-01-07": "remove" });
  });

  it("keeps everything without a session, and sends goals then days with one", async () => {
    queueFreeDayChange("2026-01-07", "add");
    udsSet(UDS_KEYS.CONFIG_QUEUE, {
      ...readConfigQueue(),
      goals: { dailyHours: 6, updatedAt: "2026-01-01T00:00:00.000Z" },
    });
    await signOut();
    await expect(flushConfigQueue()).resolves.toBe(false);
    expect(readConfigQueue().goals).not.toBeNull();
    await signInWithEmail("me@example.com", "pw");
    await expect(flushConfigQueue()).resolves.toBe(true);
    expect(fake.rows("goals")).toEqual([{ id: me, updated_at: "2026-01-01T00:00:00.000Z", daily_hours: 6 }]);
    expect(fake.rows("free_days")).toEqual([{ user_id: me, day: "2026-01-07" }]);
    expect(readConfigQueue()).toEqual({ goals: null, freeDays: {} });
  });
});

describe("ConfigProvider", () => {
  it("ignores a fetched goals row older than the local copy and empties free days from an empty answer", async () => {
    udsSet(UDS_KEYS.GOALS, { dailyHours: 7, workingDays: 62, updatedAt: "2026-02-01T00:00:00.000Z" });
    udsSet(UDS_KEYS.FREE_DAYS, ["2026-01-02"]);
    fake.rows("goals").push({ id: me, daily_hours: 4, working_days: 30, updated_at: "2026-01-01T00:00:00.000Z" });
    await signInWithEmail("me@example.com", "pw");
    const { result } = mountConfig();
    await waitFor(() => expect(result.current.freeDays).toEqual([]));
    expect(result.current.goals.dailyHours).toBe(7);
  });

  it("sends nothing for the theme while sharing is off, and twice when it is switched on first", async () => {
    await signInWithEmail("me@example.com", "pw");
    const { result } = mountConfig();
    await waitFor(() => expect(fake.requestsTo("/rest/v1/free_days").length).toBeGreaterThan(0));
    act(() => result.current.syncThemePayload("love", "dark"));
    await new Promise((r) => setTimeout(r, 50));
    const upserts = () => fake.requestsTo("/rest/v1/app_configuration").filter((r) => r.method === "POST");
    expect(upserts()).toEqual([]);
    act(() => {
      result.current.setShareTheme(true);
      result.current.syncThemePayload("love", "dark");
    });
    await waitFor(() => expect(upserts()).toHaveLength(2));
    expect(upserts()[1].body).toMatchObject({ share_theme: true, theme_payload: { palette: "love", mode: "dark" } });
    expect(result.current.appConfig.shareTheme).toBe(true);
  });
});
