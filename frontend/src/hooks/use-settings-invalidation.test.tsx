import { renderHook, waitFor } from "@testing-library/react";
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeCore } from "../test/fake-core";
import { queryWrapper } from "../test/query-wrapper";
import { useCurrentUser } from "./queries";
import { useSettingsInvalidation } from "./use-settings-invalidation";

let core: FakeCore;
let account = "acc-old";
beforeEach(() => {
  core = new FakeCore().install();
  core.configured = true;
  core.handle("get_current_user", () => ({ accountId: account, displayName: "", avatarDataUrl: null }));
});

describe("config-changed", () => {
  it.each(["main", "popover"] as const)("refetches the never-stale current user in the %s window", async (page) => {
    account = "acc-old";
    const { wrapper } = queryWrapper();
    const { result } = renderHook(
      () => {
        useSettingsInvalidation(page);
        return useCurrentUser();
      },
      { wrapper },
    );
    await waitFor(() => expect(result.current.data?.accountId).toBe("acc-old"));
    await act(async () => await Promise.resolve());
    account = "acc-new";
    act(() => core.emit("config-changed", null));
    await waitFor(() => expect(result.current.data?.accountId).toBe("acc-new"));
  });
});
