import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterAll, beforeEach, describe, expect, it, vi } from "vitest";
import { backend, createBackendClient, setBackendClient } from "../../../api/backend";
import type { AuthValue } from "../../../auth/auth-provider";
import { FakeBackend, memoryStorage } from "../../../test/fake-backend";
import { FakeCore } from "../../../test/fake-core";
import { queryWrapper } from "../../../test/query-wrapper";
import { ThemeRoot } from "../../../theme/theme-root";
import { CreateConnectionForm } from "./create-connection-form";
import { EditConnectionForm } from "./edit-connection-form";
import { JiraFields } from "./jira-fields";
import { ProfileCard } from "./profile-card";
import { ProviderChooser } from "./provider-chooser";
import { ViewEditTransition } from "./view-edit-transition";
import { guessSiteUrl, INVALID_SITE_MESSAGE, isValidPhone, normaliseSiteUrl } from "./rules";

const auth = vi.hoisted(() => ({ current: { user: null } as Partial<AuthValue> }));
vi.mock("../../../auth/auth-provider", () => ({ useAuth: () => auth.current }));
const vault = vi.hoisted(() => ({ upsertJiraCredentials: vi.fn(), deleteJiraCredentials: vi.fn() }));
vi.mock("../../../api/vault", () => vault);

describe("input rules", () => {
  it.each([
    ["+420 (123) 456-789", true],
    ["+1 555 000 0000", true],
    ["", true],
    ["   ", true],
    ["12345", false],
    ["12a4567", false],
    ["1234567890123456", false],
    ["555.000.0000", true],
    ["++4201234567", false],
  ])("phone %j is valid: %s", (phone, valid) => expect(isValidPhone(phone)).toBe(valid));

  it.each([
    ["jane@acme.com", "https://acme.atlassian.net"],
    ["jane@acme.co.uk", "https://acme.atlassian.net"],
    ["a@b@Acme.io", "https://acme.atlassian.net"],
    ["no-at-sign.example", null],
    ["jane@", null],
    ["jane@evil.com/x?", "https://evil.atlassian.net"],
    ["jane@ex ample.com", null],
    ["jane@exa_mple.com", null],
  ])("the e-mail %j guesses %j", (email, site) => expect(guessSiteUrl(email)).toBe(site));

  it.each([
    [" https://acme.atlassian.net\t", "https://acme.atlassian.net"],
    ["https://acme.atlassian.net/jira/software/projects", "https://acme.atlassian.net"],
    ["https://ACME.atlassian.net/?x=1#y", "https://acme.atlassian.net"],
    ["http://127.0.0.1:8080/", "http://127.0.0.1:8080"],
    ["http://localhost:9000", "http://localhost:9000"],
  ])("the site %j is sent as %j", (typed, url) => expect(normaliseSiteUrl(typed)).toEqual({ url }));

  it.each([
    "http://acme.atlassian.net",
    "https://user:pw@acme.atlassian.net",
    "https://acme.atlassian.net:8443",
    "https://localhost",
    "ftp://acme.atlassian.net",
    "acme.atlassian.net",
    "javascript:alert(1)",
    "https://acme_x.atlassian.net",
    "",
  ])("the site %j is refused", (typed) => expect(normaliseSiteUrl(typed)).toEqual({ error: INVALID_SITE_MESSAGE }));
});

let core: FakeCore;
beforeEach(() => {
  core = new FakeCore().install();
  auth.current = { user: null };
  vault.upsertJiraCredentials.mockReset().mockResolvedValue(undefined);
  vault.deleteJiraCredentials.mockReset().mockResolvedValue(undefined);
  core.handle("test_connection", (a) => {
    if (a.apiToken !== "good") throw 'API error (401): {"message":"Client must be authenticated"}';
    return null;
  });
  core.handle("save_config", () => null);
});

function renderForm(ui: ReactElement) {
  const { wrapper } = queryWrapper();
  return render(<ThemeRoot page="main">{ui}</ThemeRoot>, { wrapper });
}
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("the create form", () => {
  it("guesses the site on leaving the e-mail, never over a typed one", () => {
    renderForm(<CreateConnectionForm onCreated={() => undefined} />);
    type("Jira login email", "jane@acme.co.uk");
    fireEvent.blur(screen.getByLabelText("Jira login email"));
    expect(screen.getByLabelText("Jira Base URL")).toHaveProperty("value", "https://acme.atlassian.net");
    type("Jira Base URL", "https://mine.atlassian.net");
    type("Jira login email", "jane@other.com");
    fireEvent.blur(screen.getByLabelText("Jira login email"));
    expect(screen.getByLabelText("Jira Base URL")).toHaveProperty("value", "https://mine.atlassian.net");
  });

  it("with a wrong token saves nothing and shows the core's text", async () => {
    const onCreated = vi.fn();
    auth.current = { user: { id: "u-1", email: "me@acme.test" } as AuthValue["user"] };
    renderForm(<CreateConnectionForm onCreated={onCreated} initialEmail="me@acme.test" />);
    type("Jira Base URL", "https://acme.atlassian.net");
    type("API Token", "bad");
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    expect(await screen.findByText(/API error \(401\)/)).toBeTruthy();
    expect(core.callsOf("save_config")).toEqual([]);
    expect(vault.upsertJiraCredentials).not.toHaveBeenCalled();
    expect(onCreated).not.toHaveBeenCalled();
  });

  it("saves the checked origin, keeps a copy for the signed-in user and reindexes", async () => {
    const onCreated = vi.fn();
    const reindex = vi.fn();
    window.addEventListener("trigger-reindex", reindex);
    auth.current = { user: { id: "u-1", email: "me@acme.test" } as AuthValue["user"] };
    renderForm(<CreateConnectionForm onCreated={onCreated} initialEmail="me@acme.test" />);
    expect(screen.queryByText(/Signed in as/)).toBeNull();
    type("Jira Base URL", " https://acme.atlassian.net/jira\t");
    type("API Token", "good");
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await waitFor(() => expect(onCreated).toHaveBeenCalledTimes(1));
    const sent = { baseUrl: "https://acme.atlassian.net", email: "me@acme.test", apiToken: "good" };
    expect(core.callsOf("test_connection")[0].args).toEqual(sent);
    expect(core.callsOf("save_config")[0].args).toEqual({ ...sent, hourlyRate: null, currency: null });
    expect(vault.upsertJiraCredentials).toHaveBeenCalledWith("u-1", sent.baseUrl, sent.email, "good");
    expect(reindex).toHaveBeenCalledTimes(1);
    window.removeEventListener("trigger-reindex", reindex);
  });

  it("refuses a site that is not https before the core sees it; a signed-out user skips the copy", async () => {
    renderForm(<CreateConnectionForm onCreated={() => undefined} initialEmail="me@acme.test" />);
    type("Jira Base URL", "http://acme.atlassian.net");
    type("API Token", "good");
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    expect(await screen.findByText(INVALID_SITE_MESSAGE)).toBeTruthy();
    expect(core.callsOf("test_connection")).toEqual([]);
    type("Jira Base URL", "https://acme.atlassian.net");
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await waitFor(() => expect(core.callsOf("save_config")).toHaveLength(1));
    expect(vault.upsertJiraCredentials).not.toHaveBeenCalled();
  });
});

describe("the edit form", () => {
  beforeEach(() => {
    core.handle("get_config", () => ({
      baseUrl: "https://acme.atlassian.net",
      email: "me@acme.test",
      apiToken: "good",
      hourlyRate: 40,
      currency: "EUR",
    }));
    core.handle("get_current_user", () => ({ accountId: "a", displayName: "Jane", avatarDataUrl: null }));
  });

  it("is dirty only while a field differs, and a failed test keeps everything stored", async () => {
    renderForm(<EditConnectionForm onSaved={() => undefined} onForgotten={() => undefined} />);
    await waitFor(() => expect(screen.getByLabelText("API Token")).toHaveProperty("value", "good"));
    const save = () => screen.getByRole("button", { name: "Save" });
    expect(save()).toHaveProperty("disabled", true);
    type("API Token", "bad");
    expect(save()).toHaveProperty("disabled", false);
    fireEvent.click(save());
    expect(await screen.findByText(/API error \(401\)/, { selector: ".MuiAlert-root, .MuiAlert-root *" })).toBeTruthy();
    expect(core.callsOf("save_config")).toEqual([]);
    expect(vault.upsertJiraCredentials).not.toHaveBeenCalled();
    type("API Token", "good");
    expect(save()).toHaveProperty("disabled", true);
    await waitFor(() =>
      expect(screen.queryByText(/API error \(401\)/, { selector: ".MuiAlert-root, .MuiAlert-root *" })).toBeNull(),
    );
  });

  it("saves with the kept rate and currency", async () => {
    const onSaved = vi.fn();
    renderForm(<EditConnectionForm onSaved={onSaved} onForgotten={() => undefined} />);
    await waitFor(() => expect(screen.getByLabelText("API Token")).toHaveProperty("value", "good"));
    type("Jira Base URL", "https://acme.atlassian.net/");
    type("Jira login email", "jane@acme.test");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(core.callsOf("save_config")[0].args).toEqual({
      baseUrl: "https://acme.atlassian.net",
      email: "jane@acme.test",
      apiToken: "good",
      hourlyRate: 40,
      currency: "EUR",
    });
  });

  it("saves the fields typed into over the connection and rate stored at that moment", async () => {
    const onSaved = vi.fn();
    let stored = { baseUrl: "https://acme.atlassian.net", email: "me@acme.test", apiToken: "first", hourlyRate: 40 };
    core.handle("get_config", () => ({ ...stored, currency: "EUR" }));
    renderForm(<EditConnectionForm onSaved={onSaved} onForgotten={() => undefined} />);
    await waitFor(() => expect(screen.getByLabelText("API Token")).toHaveProperty("value", "first"));
    // Meanwhile another connection is added and a rate set in Reporting.
    stored = { baseUrl: "https://beta.atlassian.net", email: "jane@beta.test", apiToken: "other", hourlyRate: 1500 };
    type("API Token", "good");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(core.callsOf("save_config")[0].args).toEqual({
      baseUrl: "https://beta.atlassian.net",
      email: "jane@beta.test",
      apiToken: "good",
      hourlyRate: 1500,
      currency: "EUR",
    });
  });

  it("forgets after confirmation", async () => {
    const onForgotten = vi.fn();
    auth.current = { user: { id: "u-1" } as AuthValue["user"] };
    renderForm(<EditConnectionForm onSaved={() => undefined} onForgotten={onForgotten} />);
    fireEvent.click(screen.getByRole("button", { name: "Forget this connection" }));
    expect(await screen.findByText("This will remove all local config and Vault credentials.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Forget" }));
    await waitFor(() => expect(onForgotten).toHaveBeenCalled());
    expect(vault.deleteJiraCredentials).toHaveBeenCalledWith("u-1");
  });

  it("keeps a write queued after the question and asks again with the new count", async () => {
    const onForgotten = vi.fn();
    auth.current = { user: { id: "u-1" } as AuthValue["user"] };
    renderForm(<EditConnectionForm onSaved={() => undefined} onForgotten={onForgotten} />);
    fireEvent.click(screen.getByRole("button", { name: "Forget this connection" }));
    expect(await screen.findByText("This will remove all local config and Vault credentials.")).toBeTruthy();
    // A timer stops while the question is open: one create waits for Jira.
    core.worklogs = [
      {
        id: "tmp_1",
        issueId: "1",
        issueKey: "A-1",
        authorAccountId: "a",
        started: "2026-12-14T09:00:00.000+0000",
        timeSpentSeconds: 600,
        comment: null,
        syncState: "pending_create",
      },
    ];
    fireEvent.click(screen.getByRole("button", { name: "Forget" }));
    expect(await screen.findByText("1 change is not in Jira yet and will be discarded.")).toBeTruthy();
    expect(core.callsOf("forget_config").map((c) => c.args)).toEqual([{ discardUnsynced: false }]);
    expect(core.worklogs).toHaveLength(1);
    expect(onForgotten).not.toHaveBeenCalled();
    expect(vault.deleteJiraCredentials).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Discard and forget" }));
    await waitFor(() => expect(onForgotten).toHaveBeenCalled());
    expect(core.callsOf("forget_config").at(-1)?.args).toEqual({ discardUnsynced: true });
  });
});

describe("the provider chooser", () => {
  it("offers only Jira; the others are disabled buttons that say they come soon", () => {
    const onSelect = vi.fn();
    renderForm(<ProviderChooser onSelect={onSelect} />);
    for (const name of ["Toggl", "Clockify", "Freelo"]) {
      const tile = screen.getByRole("button", { name: `${name} Soon` }) as HTMLButtonElement;
      expect(tile.disabled, name).toBe(true);
      fireEvent.click(tile);
    }
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Atlassian" }));
    expect(onSelect).toHaveBeenCalledWith("jira");
  });
});

describe("the profile card's logout", () => {
  const pending = () =>
    core.worklogs.push({ id: "tmp_1", issueKey: "P-1", syncState: "pending_create" } as (typeof core.worklogs)[number]);
  const performLogout = vi.fn();
  beforeEach(() => {
    performLogout
      .mockReset()
      .mockResolvedValue({ unsentDrafts: 0, unsentConfigChanges: false, jiraNotForgotten: null });
    auth.current = {
      user: { id: "u-1", email: "me@acme.test" } as AuthValue["user"],
      profile: { id: "u-1", full_name: "Me Myself", phone: null, avatar_url: null, updated_at: null },
      performLogout,
    };
  });

  it("logs out at once when nothing waits", async () => {
    renderForm(<ProfileCard />);
    fireEvent.click(screen.getByRole("button", { name: "Log out" }));
    await waitFor(() => expect(performLogout).toHaveBeenCalledTimes(1));
  });

  it("says how much waits and lets the user wait, keep or discard", async () => {
    pending();
    renderForm(<ProfileCard />);
    fireEvent.click(screen.getByRole("button", { name: "Log out" }));
    expect(await screen.findByText("1 change has not been sent yet.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Wait for them" }));
    await waitFor(() => expect(screen.queryByText("1 change has not been sent yet.")).toBeNull());
    expect(performLogout).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Log out" }));
    fireEvent.click(await screen.findByRole("button", { name: "Discard them and log out" }));
    await waitFor(() => expect(performLogout).toHaveBeenCalledTimes(1));
    expect(core.callsOf("forget_config").map((c) => c.args)).toEqual([{ discardUnsynced: true }]);
    expect(core.worklogs).toEqual([]);
  });

  it("keeps them for this account when asked to", async () => {
    pending();
    renderForm(<ProfileCard />);
    fireEvent.click(screen.getByRole("button", { name: "Log out" }));
    fireEvent.click(await screen.findByRole("button", { name: "Log out and keep them" }));
    await waitFor(() => expect(performLogout).toHaveBeenCalledTimes(1));
    expect(core.callsOf("forget_config")).toEqual([]);
    expect(core.worklogs).toHaveLength(1);
  });
});

describe("the connection fields' first focus", () => {
  it.each([
    ["the e-mail when it is empty", { email: "", baseUrl: "", token: "" }, "Jira login email"],
    ["the site after a prefilled e-mail", { email: "dana@acme.test", baseUrl: "", token: "" }, "Jira Base URL"],
    [
      "the token after a prefilled e-mail and site",
      { email: "d@a.test", baseUrl: "https://a.atlassian.net", token: "" },
      "API Token",
    ],
  ])("lands on %s", (_name, values, label) => {
    renderForm(<JiraFields values={values} onChange={() => undefined} />);
    expect(document.activeElement).toBe(screen.getByLabelText(label));
  });
});

describe("the profile card's phone", () => {
  it.each([
    ["the profile's", "+420 111 222 333", "+1 555 0100", "+420 111 222 333"],
    ["the one typed at sign-up when the profile has none", null, "+420 (123) 456-789", "+420 (123) 456-789"],
    ["a dash when neither has one", null, undefined, "—"],
  ])("shows %s", (_name, stored, typed, shown) => {
    auth.current = {
      user: { id: "u-1", email: "me@acme.test", user_metadata: typed ? { phone: typed } : {} } as AuthValue["user"],
      profile: { id: "u-1", full_name: "Me", phone: stored, avatar_url: null, updated_at: null },
      performLogout: vi.fn(),
    };
    renderForm(<ProfileCard />);
    expect(screen.getAllByText(shown).length).toBeGreaterThan(0);
  });
});

describe("the profile card's view and editor", () => {
  it("swap with the page transitions: 14 px slides that only fade under reduced motion", () => {
    const views = { view: "card", edit: "editor" };
    const page = render(<ViewEditTransition activeView="view" views={views} />);
    page.rerender(<ViewEditTransition activeView="edit" views={views} />);
    expect(getComputedStyle(screen.getByText("editor")).animation).toBe(
      "pt-enter-left 240ms cubic-bezier(0.25,1,0.5,1) forwards",
    );
    expect(getComputedStyle(screen.getByText("card")).animation).toMatch(/^pt-exit-left 240ms/);
    page.rerender(<ViewEditTransition activeView="view" views={views} />);
    expect(getComputedStyle(screen.getByText("card")).animation).toMatch(/^pt-enter-right 240ms/);
    const frames = document.getElementById("page-transition-keyframes")?.textContent ?? "";
    expect(frames).toContain("@keyframes pt-enter-left { from { opacity: 0; transform: translateX(14px); }");
    expect(frames).toMatch(/prefers-reduced-motion: reduce\) \{\s+@keyframes pt-enter-up \{ from \{ opacity: 0; \}/);
  });
});

describe("the profile card's editing", () => {
  let fake: FakeBackend;
  afterAll(() => fake?.stop());

  it("saves the name and phone through the backend, and refuses a broken phone", async () => {
    fake = await new FakeBackend().start();
    fake.addUser("me@acme.test", "pw");
    setBackendClient(createBackendClient({ url: fake.url, key: "anon" }, memoryStorage()));
    const { data } = await backend().auth.signInWithPassword({ email: "me@acme.test", password: "pw" });
    const setProfile = vi.fn();
    const onEditingChange = vi.fn();
    auth.current = {
      user: data.user!,
      profile: { id: data.user!.id, full_name: "Me", phone: null, avatar_url: null, updated_at: null },
      setProfile,
    };
    renderForm(<ProfileCard onEditingChange={onEditingChange} />);
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    expect(onEditingChange).toHaveBeenLastCalledWith(true);
    expect(document.activeElement).toBe(screen.getByLabelText("Full name"));
    type("Phone number", "12a4567");
    expect(screen.getByText("Enter a valid phone number (7–15 digits, optional leading +).")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Save changes" })).toHaveProperty("disabled", true);
    type("Phone number", "+420 123 456 789");
    type("Full name", "Me Myself");
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(onEditingChange).toHaveBeenLastCalledWith(false));
    expect(fake.rows("profiles")).toMatchObject([
      { id: data.user!.id, full_name: "Me Myself", phone: "+420 123 456 789" },
    ]);
    expect(setProfile).toHaveBeenCalledWith(expect.objectContaining({ full_name: "Me Myself" }));
  });
});
