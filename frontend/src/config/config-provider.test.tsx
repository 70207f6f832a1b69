import { QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { signInWithEmail, signOut } from "../api/account";
import { createBackendClient, setBackendClient } from "../api/backend";
import { UDS_KEYS, udsReady, udsSet } from "../api/uds";
import { AuthProvider } from "../auth/auth-provider";
import { createWindowQueryClient } from "../hooks/query-client";
import { FakeBackend, memoryStorage } from "../test/fake-backend";
import { FakeCore } from "../test/fake-core";
import { FREE_DAY_REFUSED_EVENT, flushConfigQueue, queueFreeDayChange, readConfigQueue } from "./config-queue";
import { UserConfigProvider } from "../auth/user-config-provider";
import { useConfig } from "./config-provider";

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
  fake.refusing.clear();
  fake.failing.clear();
  fake.expired.clear();
  for (const key of [UDS_KEYS.CONFIG_QUEUE, UDS_KEYS.GOALS, UDS_KEYS.FREE_DAYS, UDS_KEYS.APP_CONFIG]) udsSet(key, null);
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

function mountConfig() {
  const client = createWindowQueryClient("main");
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>
      <AuthProvider>
        <UserConfigProvider>{children}</UserConfigProvider>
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

describe("goals offline and refused", () => {
  const path = "/rest/v1/goals";
  it("keeps a goals change the backend refuses and sends it once the backend takes it", async () => {
    await signInWithEmail("me@example.com", "pw");
    const { result } = mountConfig();
    await waitFor(() => expect(fake.requestsTo(path).length).toBeGreaterThan(0));
    fake.refusing.add(path);
    act(() => result.current.setDailyHoursRemote(6));
    await waitFor(() => expect(fake.requestsTo(path).filter((r) => r.method === "POST")).toHaveLength(1));
    await expect(flushConfigQueue()).resolves.toBe(false);
    expect(readConfigQueue().goals).toMatchObject({ dailyHours: 6 });
    expect(fake.rows("goals")).toEqual([]);
    fake.refusing.clear();
    await expect(flushConfigQueue()).resolves.toBe(true);
    expect(fake.rows("goals")).toMatchObject([{ id: me, daily_hours: 6 }]);
    expect(readConfigQueue().goals).toBeNull();
  });

  it("sends the last of quick changes as soon as the flush on its way is answered", async () => {
    await signInWithEmail("me@example.com", "pw");
    const { result } = mountConfig();
    await waitFor(() => expect(fake.requestsTo(path).length).toBeGreaterThan(0));
    fake.delayMs = 500;
    try {
      // Steps of the goal's slider: the first one's flush is on its way when the others come.
      const posts = () => fake.requestsTo(path).filter((r) => r.method === "POST").length;
      act(() => result.current.setDailyHoursRemote(9));
      await waitFor(() => expect(posts()).toBe(1));
      act(() => result.current.setDailyHoursRemote(10));
      act(() => result.current.setDailyHoursRemote(11));
      await waitFor(() => expect(fake.rows("goals")).toMatchObject([{ id: me, daily_hours: 11 }]), { timeout: 5000 });
      await waitFor(() => expect(readConfigQueue().goals).toBeNull());
    } finally {
      fake.delayMs = 0;
    }
  });

  it("does not let the row fetched at sign-in replace a change not sent yet, even a newer row", async () => {
    const local = { dailyHours: 6, updatedAt: "2026-03-01T00:00:00.000Z" };
    udsSet(UDS_KEYS.GOALS, { ...local, workingDays: 62 });
    udsSet(UDS_KEYS.CONFIG_QUEUE, { goals: local, freeDays: {} });
    fake.rows("goals").push({ id: me, daily_hours: 4, working_days: 30, updated_at: "2026-04-01T00:00:00.000Z" });
    await signInWithEmail("me@example.com", "pw");
    const { result } = mountConfig();
    await waitFor(() => expect(fake.requestsTo("/rest/v1/free_days").length).toBeGreaterThan(0));
    await new Promise((r) => setTimeout(r, 50));
    expect(result.current.goals).toMatchObject({ dailyHours: 6, workingDays: 62 });
    expect(readConfigQueue().goals).toEqual(local);
  });
});

describe("free days offline and refused", () => {
  const path = "/rest/v1/free_days";
  it("keeps a change made while unreachable, failing or signed out, and sends it when the backend answers", async () => {
    await signInWithEmail("me@example.com", "pw");
    const { result } = mountConfig();
    await waitFor(() => expect(fake.requestsTo(path).length).toBeGreaterThan(0));
    fake.unreachable.add(path);
    act(() => result.current.addFreeDay("2026-03-02"));
    expect(result.current.freeDays).toEqual(["2026-03-02"]);
    await waitFor(() => expect(fake.requestsTo(path).filter((r) => r.method === "POST")).toHaveLength(1));
    await expect(flushConfigQueue()).resolves.toBe(false);
    fake.unreachable.clear();
    fake.failing.add(path);
    await expect(flushConfigQueue()).resolves.toBe(false);
    fake.failing.clear();
    fake.expired.add(path);
    await expect(flushConfigQueue()).resolves.toBe(false);
    expect(readConfigQueue().freeDays).toEqual({ "2026-03-02": "add" });
    fake.expired.clear();
    await expect(flushConfigQueue()).resolves.toBe(true);
    expect(fake.rows("free_days")).toEqual([{ user_id: me, day: "2026-03-02" }]);
    expect(result.current.freeDays).toEqual(["2026-03-02"]);
  });

  it("takes back every change the backend refuses and announces each", async () => {
    await signInWithEmail("me@example.com", "pw");
    const { result } = mountConfig();
    await waitFor(() => expect(fake.requestsTo(path).length).toBeGreaterThan(0));
    const refused: unknown[] = [];
    const listener = (e: Event) => refused.push((e as CustomEvent).detail);
    window.addEventListener(FREE_DAY_REFUSED_EVENT, listener);
    fake.unreachable.add(path);
    act(() => result.current.addFreeDay("2026-03-02"));
    act(() => result.current.addFreeDay("2026-03-03"));
    await waitFor(() => expect(readConfigQueue().freeDays).toEqual({ "2026-03-02": "add", "2026-03-03": "add" }));
    fake.unreachable.clear();
    fake.refusing.add(path);
    // A flush started by the second change may still be on its way; the next one sends the rest.
    await waitFor(async () => {
      await act(async () => {
        await flushConfigQueue();
      });
      expect(refused).toHaveLength(2);
    });
    window.removeEventListener(FREE_DAY_REFUSED_EVENT, listener);
    expect(refused).toEqual([
      { day: "2026-03-02", op: "add", message: expect.any(String) },
      { day: "2026-03-03", op: "add", message: expect.any(String) },
    ]);
    expect(readConfigQueue().freeDays).toEqual({});
    await waitFor(() => expect(result.current.freeDays).toEqual([]));
  });
});
