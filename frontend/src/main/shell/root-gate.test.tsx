import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthValue } from "../../auth/auth-provider";
import { UDS_KEYS, udsDelete, udsGet, udsSet } from "../../api/uds";
import { FakeCore } from "../../test/fake-core";
import { queryWrapper } from "../../test/query-wrapper";
import { ThemeRoot } from "../../theme/theme-root";
import { RootGate } from "./root-gate";

// The first render of a file loads the component library; a loaded machine takes seconds for it.

// The gate reads only these three fields of the auth context; the test scripts them.
const auth = vi.hoisted(() => ({ current: { isInitialized: false, session: null, user: null } as Partial<AuthValue> }));
vi.mock("../../auth/auth-provider", () => ({ useAuth: () => auth.current, LOGOUT_REPORT_EVENT: "logout-report" }));
// The wizard is its own module with its own tests; here it only hands back.
vi.mock("./screens", () => ({
  SetupWizard: ({ onComplete }: { onComplete: () => void }) => (
    <button type="button" onClick={onComplete}>
      Skip for now
    </button>
  ),
}));
const signOut = vi.hoisted(() => vi.fn());
vi.mock("../../api/account", () => ({ signOut }));
// The shell's stand-in uses the notices, which only the main application has.
vi.mock("./app-shell", async () => {
  const { useToast } = await import("../../shared/components/toast");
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
  const gate = () => (
    <ThemeRoot page="main">
      <RootGate />
    </ThemeRoot>
  );
  const view = render(gate(), { wrapper });
  rerender = () => view.rerender(gate());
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

describe("work that belongs to one account", () => {
  const A = { userId: "u-a", email: "a@acme.test" };
  const pendingWorklog = () =>
    core.worklogs.push({ id: "tmp_1", issueKey: "P-1", syncState: "pending_create" } as (typeof core.worklogs)[number]);
  beforeEach(() => {
    udsDelete(UDS_KEYS.WORK_OWNER);
    udsDelete(UDS_KEYS.PENDING_DRAFTS);
    signOut.mockReset().mockResolvedValue(undefined);
  });

  it("tells another account how much waits and uses none of it until discarded", async () => {
    udsSet(UDS_KEYS.WORK_OWNER, A);
    core.configured = true;
    pendingWorklog();
    mount({ isInitialized: true, session: null, user: null });
    await waitFor(() => expect(shown()).toBe("wizard"));
    script({ isInitialized: true, session: SESSION, user: USER });
    expect(await screen.findByText(/1 change of a@acme\.test has not been sent yet/)).toBeTruthy();
    expect(core.writesHeld).toBe(true);
    expect(core.callsOf("enter_main_app")).toHaveLength(0);
    expect(getJiraCredentials).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Discard them and continue" }));
    await waitFor(() => expect(shown()).toBe("wizard"));
    expect(core.callsOf("forget_config").at(-1)?.args).toEqual({ discardUnsynced: true });
    expect(udsGet(UDS_KEYS.WORK_OWNER)).toMatchObject({ userId: USER!.id });
    expect(core.writesHeld).toBe(false);
  });

  it("lets another account sign out so the owner can sign in, keeping the work", async () => {
    udsSet(UDS_KEYS.WORK_OWNER, A);
    core.configured = true;
    pendingWorklog();
    mount({ isInitialized: true, session: null, user: null });
    script({ isInitialized: true, session: SESSION, user: USER });
    fireEvent.click(await screen.findByRole("button", { name: "Sign in as a@acme.test" }));
    expect(signOut).toHaveBeenCalledTimes(1);
    script({ isInitialized: true, session: null, user: null });
    await waitFor(() => expect(shown()).toBe("wizard"));
    expect(udsGet(UDS_KEYS.WORK_OWNER)).toEqual(A);
    expect(core.configured).toBe(true);
    expect(core.writesHeld).toBe(true);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("brings the owner whose session arrives late straight back to the application", async () => {
    udsSet(UDS_KEYS.WORK_OWNER, { userId: USER!.id, email: null });
    core.configured = true;
    mount({ isInitialized: true, session: null, user: null });
    await waitFor(() => expect(shown()).toBe("wizard"));
    core.writesHeld = true;
    script({ isInitialized: true, session: SESSION, user: USER });
    await waitFor(() => expect(shown()).toBe("connected"));
    expect(core.callsOf("enter_main_app")).toHaveLength(1);
    expect(core.writesHeld).toBe(false);
  });

  it("keeps an involuntary sign-out's waiting writes for their owner and says so", async () => {
    core.configured = true;
    pendingWorklog();
    mount({ isInitialized: true, session: SESSION, user: USER });
    await waitFor(() => expect(shown()).toBe("connected"));
    script({ isInitialized: true, session: null, user: null });
    expect((await screen.findByRole("alert")).textContent).toContain("1 change is not in Jira yet");
    await waitFor(() => expect(core.writesHeld).toBe(true));
    expect(udsGet(UDS_KEYS.WORK_OWNER)).toMatchObject({ userId: USER!.id });
  });

  it.each([
    ["its report comes before the core refuses to forget", 80],
    ["the core refuses to forget before its report comes", 0],
  ])("a logout that keeps waiting writes adds nothing to what it asked: %s", async (_name, refusalMs) => {
    core.configured = true;
    pendingWorklog();
    mount({ isInitialized: true, session: SESSION, user: USER });
    await waitFor(() => expect(shown()).toBe("connected"));
    const refuse = core.callsOf("forget_config").length;
    core.handle("forget_config", () =>
      refusalMs === 0
        ? Promise.reject("1 change is not in Jira yet")
        : new Promise((_, reject) => setTimeout(() => reject("1 change is not in Jira yet"), refusalMs)),
    );
    script({ isInitialized: true, session: null, user: null });
    if (refusalMs === 0) await screen.findByRole("alert");
    const report = { unsentDrafts: 0, unsentConfigChanges: false, jiraNotForgotten: "1 change is not in Jira yet" };
    act(() => void window.dispatchEvent(new CustomEvent("logout-report", { detail: report })));
    await waitFor(() => expect(core.callsOf("forget_config").length).toBe(refuse + 1));
    await act(() => new Promise((r) => setTimeout(r, refusalMs + 100)));
    // The logout asked what becomes of them before it began: nothing more is said.
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it.each([
    ["kept nothing", { unsentDrafts: 0, unsentConfigChanges: false, jiraNotForgotten: null }],
    [
      "kept every kind",
      { unsentDrafts: 2, unsentConfigChanges: true, jiraNotForgotten: "1 change is not in Jira yet" },
    ],
  ])("a logout that %s adds no notice", async (_name, report) => {
    core.configured = true;
    mount({ isInitialized: true, session: SESSION, user: USER });
    await waitFor(() => expect(shown()).toBe("connected"));
    act(() => void window.dispatchEvent(new CustomEvent("logout-report", { detail: report })));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByText(/Signed out/)).toBeNull();
  });
});
