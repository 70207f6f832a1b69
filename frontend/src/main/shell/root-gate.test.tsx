import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthValue } from "../../auth/AuthProvider";
import { FakeCore } from "../../test/fake-core";
import { queryWrapper } from "../../test/query-wrapper";
import { RootGate } from "./RootGate";

// The first render of a file loads the component library; a loaded machine takes seconds for it.
vi.setConfig({ testTimeout: 20_000 });

// The gate reads only these three fields of the auth context; the test scripts them.
const auth = vi.hoisted(() => ({ current: { isInitialized: false, session: null, user: null } as Partial<AuthValue> }));
vi.mock("../../auth/AuthProvider", () => ({ useAuth: () => auth.current }));
// The shell's stand-in uses the notices, which only the main application has.
vi.mock("./AppShell", async () => {
  const { useToast } = await import("../../shared/components/Toast");
  return {
    AppShell: ({ jiraConnected }: { jiraConnected: boolean }) => {
      const { showToast } = useToast();
      return (
        <div data-testid="shell" onClick={() => showToast("Worklog saved")}>
          {jiraConnected ? "connected" : "not connected"}
        </div>
      );
    },
  };
});
const getJiraCredentials = vi.hoisted(() => vi.fn());
vi.mock("../../api/vault", () => ({ getJiraCredentials }));

const USER = { id: "u-1" } as AuthValue["user"];
const SESSION = { user: USER } as AuthValue["session"];
const STORED = { atlassian_url: "https://acme.atlassian.net", email: "me@acme.test", token: "t0k3n" };

let core: FakeCore;
let rerender: () => void;

function mount(value: Partial<AuthValue>) {
  auth.current = value;
  const { wrapper } = queryWrapper();
  const view = render(<RootGate />, { wrapper });
  rerender = () => view.rerender(<RootGate />);
}
function script(value: Partial<AuthValue>) {
  auth.current = value;
  act(() => rerender());
}
const shown = () =>
  screen.queryByTestId("loading-screen")
    ? "loading"
    : screen.queryByText("Skip for now")
      ? "wizard"
      : (screen.queryByTestId("shell")?.textContent ?? "nothing");

beforeEach(() => {
  core = new FakeCore().install();
  getJiraCredentials.mockReset().mockResolvedValue(null);
  core.handle("save_config", () => {
    core.configured = true;
    core.emit("config-changed", null);
    return null;
  });
});

describe("what the main window shows", () => {
  it.each([
    ["while the auth context starts", { isInitialized: false }, true, "loading"],
    ["with no session at start", { isInitialized: true, session: null, user: null }, true, "wizard"],
    ["with a session and a connection", { isInitialized: true, session: SESSION, user: USER }, true, "connected"],
    ["with a session and no connection", { isInitialized: true, session: SESSION, user: USER }, false, "not connected"],
  ])("%s", async (_name, value, configured, expected) => {
    core.configured = configured;
    mount(value);
    await waitFor(() => expect(shown()).toBe(expected));
  });

  it("gives the main application its notices, inside the gate", async () => {
    core.configured = true;
    mount({ isInitialized: true, session: SESSION, user: USER });
    await waitFor(() => expect(shown()).toBe("connected"));
    fireEvent.click(screen.getByTestId("shell"));
    expect(await screen.findByText("Worklog saved")).toBeTruthy();
  });

  it("counts a failed configuration check as no connection", async () => {
    core.handle("has_config", () => {
      throw "store locked";
    });
    mount({ isInitialized: true, session: SESSION, user: USER });
    await waitFor(() => expect(shown()).toBe("not connected"));
  });

  it("enters the main application once per sign-in", async () => {
    core.configured = true;
    mount({ isInitialized: true, session: SESSION, user: USER });
    await waitFor(() => expect(shown()).toBe("connected"));
    script({ isInitialized: true, session: { ...SESSION } as AuthValue["session"], user: USER });
    expect(core.callsOf("enter_main_app")).toHaveLength(1);
  });

  it("after 'Skip for now' opens the shell without a connection", async () => {
    mount({ isInitialized: true, session: null, user: null });
    await waitFor(() => expect(shown()).toBe("wizard"));
    fireEvent.click(screen.getByText("Skip for now"));
    await waitFor(() => expect(shown()).toBe("not connected"));
    expect(core.callsOf("enter_main_app")).toHaveLength(1);
  });

  it("a sign-out forgets the connection and starts again from the wizard", async () => {
    core.configured = true;
    mount({ isInitialized: true, session: SESSION, user: USER });
    await waitFor(() => expect(shown()).toBe("connected"));
    script({ isInitialized: true, session: null, user: null });
    await waitFor(() => expect(shown()).toBe("wizard"));
    expect(core.callsOf("forget_config")).toHaveLength(1);
  });
});

describe("the connection the backend keeps", () => {
  it("is restored after a sign-in on a computer without one", async () => {
    getJiraCredentials.mockResolvedValue(STORED);
    mount({ isInitialized: true, session: SESSION, user: USER });
    await waitFor(() => expect(shown()).toBe("connected"));
    expect(core.callsOf("save_config").map((c) => c.args)).toEqual([
      { baseUrl: STORED.atlassian_url, email: STORED.email, apiToken: STORED.token, hourlyRate: null, currency: null },
    ]);
  });

  it("is not restored again once the user forgot the connection here", async () => {
    getJiraCredentials.mockResolvedValue(STORED);
    mount({ isInitialized: true, session: SESSION, user: USER });
    await waitFor(() => expect(shown()).toBe("connected"));
    await act(async () => void (await core.invoke("forget_config", { discardUnsynced: false })));
    await waitFor(() => expect(shown()).toBe("not connected"));
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(getJiraCredentials).toHaveBeenCalledTimes(1);
    expect(core.callsOf("save_config")).toHaveLength(1);
    expect(shown()).toBe("not connected");
  });
});
