import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeCore } from "../test/fake-core";
import { queryWrapper } from "../test/query-wrapper";
import { hasWholeConnection, useJiraConfig, useRateAndCurrency, useReadJiraConfig } from "./use-jira-config";

let core: FakeCore;
beforeEach(() => {
  core = new FakeCore().install();
  core.configured = true;
  core.config = {
    baseUrl: "https://a.atlassian.net",
    email: "ann@example.com",
    apiToken: "tok-1",
    hourlyRate: 90,
    currency: "EUR",
  };
});
const configReads = () => core.callsOf("get_config").length;

describe("the Jira configuration's one query", () => {
  it("is read once for all the views that mount together, each taking only what it shows", async () => {
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => [useRateAndCurrency().data, useJiraConfig(hasWholeConnection).data] as const, {
      wrapper,
    });
    await waitFor(() => expect(result.current).toEqual([{ hourlyRate: 90, currency: "EUR" }, true]));
    expect(JSON.stringify(result.current)).not.toContain("tok-1");
    expect(configReads()).toBe(1);
  });

  it("is read again once on config-changed, by the window's one listener", async () => {
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => [useRateAndCurrency().data, useJiraConfig(hasWholeConnection).data] as const, {
      wrapper,
    });
    await waitFor(() => expect(result.current[1]).toBe(true));
    expect(core.listenerCount("config-changed")).toBe(1);
    core.config = { ...core.config, apiToken: "", hourlyRate: 120 };
    act(() => core.emit("config-changed", null));
    await waitFor(() => expect(result.current).toEqual([{ hourlyRate: 120, currency: "EUR" }, false]));
    expect(configReads()).toBe(2);
  });

  it("is read at the moment a write needs the stored connection", async () => {
    const { wrapper } = queryWrapper();
    const { result } = renderHook(() => [useRateAndCurrency().data, useReadJiraConfig()] as const, { wrapper });
    await waitFor(() => expect(result.current[0]?.hourlyRate).toBe(90));
    core.config = { ...core.config, apiToken: "tok-2" };
    expect((await act(() => result.current[1]())).apiToken).toBe("tok-2");
    expect(configReads()).toBe(2);
  });
});
