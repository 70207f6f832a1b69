import * as Sentry from "@sentry/react";
import { createTransport } from "@sentry/react";
import { describe, expect, it } from "vitest";
import { initCrashReporting, setCrashUser } from "./crash-reporting";
import { REDACTED, scrubBreadcrumb, scrubEvent, scrubUrl } from "./scrub";

const http = (url: string, extra: Record<string, unknown> = {}) =>
  scrubBreadcrumb({
    type: "http",
    category: "fetch",
    data: { url, method: "POST", request_body: '{"a":1}', response_body: '{"b":2}', ...extra },
  });

describe("breadcrumbs", () => {
  it.each([
    ["a Jira issue path in any letter case", "https://x.atlassian.net/REST/API/3/Issue/QU-1"],
    ["a Jira worklog path", "https://x.atlassian.net/rest/api/3/issue/QU-1/worklog"],
    ["the JQL search path", "https://x.atlassian.net/rest/api/3/search/jql"],
    ["an account backend call", "https://backend.example/rest/v1/drafts"],
  ])("drop the request and response bodies of %s", (_name, url) => {
    const crumb = http(url);
    expect(crumb.data).not.toHaveProperty("request_body");
    expect(crumb.data).not.toHaveProperty("response_body");
    expect(crumb.data?.method).toBe("POST");
  });

  it.each([
    [
      "the local sign-in callback",
      "http://127.0.0.1:27420/auth/callback?code=abc123",
      "http://127.0.0.1:27420/auth/callback",
    ],
    [
      "the backend's token route",
      "https://backend.example/auth/v1/token?grant_type=pkce",
      "https://backend.example/auth/v1/token",
    ],
    [
      "a fragment carrying tokens",
      "https://backend.example/auth/v1/verify#access_token=t&refresh_token=r",
      "https://backend.example/auth/v1/verify",
    ],
  ])("drop the query of %s", (_name, url, expected) => {
    expect(http(url).data?.url).toBe(expected);
  });

  it("mask secret parameters of any address and keep the rest", () => {
    expect(scrubUrl("https://x.example/page?view=week&access_token=abc")).toBe(
      `https://x.example/page?view=week&access_token=${REDACTED}`,
    );
    expect(scrubUrl("https://x.example/page?view=week")).toBe("https://x.example/page?view=week");
  });

  it("mask a sign-in code sent to an address outside the sign-in routes", () => {
    expect(scrubUrl("http://127.0.0.1:27420/?code=abc&view=day")).toBe(
      `http://127.0.0.1:27420/?code=${REDACTED}&view=day`,
    );
  });

  it("keep a breadcrumb whose query has a malformed escape", () => {
    expect(scrubUrl("https://shop.example/sale?50%=off&token=t")).toBe(
      `https://shop.example/sale?50%=off&token=${REDACTED}`,
    );
    expect(http("https://shop.example/sale?50%=off").data?.url).toBe("https://shop.example/sale?50%=off");
  });

  it("scrub the navigation addresses", () => {
    const crumb = scrubBreadcrumb({
      category: "navigation",
      data: { from: "/main/", to: "/auth/callback?code=secret" },
    });
    expect(crumb.data).toEqual({ from: "/main/", to: "/auth/callback" });
  });

  it("hide a bridge call that carries the API token", () => {
    const crumb = scrubBreadcrumb({
      category: "console",
      message: 'invoke save_config {"baseUrl":"https://x","apiToken":"ATATT-secret"}',
      data: { arguments: ["invoke", { cmd: "save_config", args: { apiToken: "ATATT-secret" } }] },
    });
    expect(JSON.stringify(crumb)).not.toContain("ATATT-secret");
    expect(crumb.message).toBe(REDACTED);
  });

  it("redact values under keys named like a token or password, at any depth", () => {
    const crumb = scrubBreadcrumb({
      category: "ui",
      data: { form: { password: "hunter2", refresh_token: "r", user: "ann", Authorization: "Bearer x" } },
    });
    expect(crumb.data).toEqual({
      form: { password: REDACTED, refresh_token: REDACTED, user: "ann", Authorization: REDACTED },
    });
  });
});

describe("events", () => {
  it("lose request bodies, cookies, secret headers and secrets in texts", () => {
    const event = scrubEvent({
      type: undefined,
      message: "login failed with Bearer abc.def",
      request: {
        url: "http://127.0.0.1:27420/auth/callback?code=zzz",
        data: "{}",
        cookies: { a: "b" },
        headers: { Authorization: "Bearer abc", Accept: "x" },
      },
      extra: { apiToken: "ATATT", note: "ok" },
      contexts: { session: { access_token: "t" } },
      exception: { values: [{ type: "Error", value: 'save failed "apiToken": "ATATT-1"' }] },
    });
    const text = JSON.stringify(event);
    for (const secret of ["zzz", "ATATT", "abc.def", '"t"']) expect(text).not.toContain(secret);
    expect(event.request?.url).toBe("http://127.0.0.1:27420/auth/callback");
    expect(event.request?.headers).toEqual({ Authorization: REDACTED, Accept: "x" });
    expect(event.extra).toEqual({ apiToken: REDACTED, note: "ok" });
  });
});

describe("the client", () => {
  it("starts once, reports errors before its tracing is set up, sends scrubbed reports and clears the user on sign-out", async () => {
    const sent: string[] = [];
    const transport = (options: Parameters<typeof createTransport>[0]) =>
      createTransport(options, async (request) => {
        sent.push(typeof request.body === "string" ? request.body : new TextDecoder().decode(request.body));
        return { statusCode: 200 };
      });
    const tracing = initCrashReporting({ dsn: "https://public@crash.example/1", transport });
    const client = Sentry.getClient();
    // An error thrown before anything else runs: the page's global handler reports it at once.
    window.dispatchEvent(new ErrorEvent("error", { error: new Error("early"), message: "early" }));
    expect(client?.getIntegrationByName("BrowserTracing")).toBeUndefined();
    await tracing;
    expect(client?.getIntegrationByName("BrowserTracing")).toBeDefined();
    initCrashReporting({ dsn: "https://other@crash.example/2", transport });
    expect(Sentry.getClient()).toBe(client);
    expect(client?.getOptions().release).toBe("1.0.9");
    expect(client?.getOptions().environment).toBe("production");
    expect(client?.getOptions().tracesSampleRate).toBe(0.1);

    setCrashUser({ id: "user-1", email: "ann@example.com" });
    Sentry.addBreadcrumb({
      type: "http",
      category: "xhr",
      data: { url: "https://x/rest/api/3/myself", request_body: "secret-body" },
    });
    Sentry.captureException(new Error("first"), { extra: { password: "hunter2" } });
    setCrashUser(null);
    Sentry.captureException(new Error("second"));
    await Sentry.flush(2000);

    const events = sent.map((body) =>
      body
        .split("\n")
        .map((l) => {
          try {
            return JSON.parse(l);
          } catch {
            return null;
          }
        })
        .find((p) => p?.exception),
    );
    const first = events.find((e) => e?.exception.values[0].value === "first");
    const second = events.find((e) => e?.exception.values[0].value === "second");
    const early = events.find((e) => e?.exception.values[0].value === "early");
    expect(early?.exception.values[0].mechanism).toMatchObject({ handled: false });
    expect(first.user).toEqual({ id: "user-1", email: "ann@example.com" });
    expect(first.contexts.react.version).toMatch(/^19\./);
    expect(JSON.stringify(first)).not.toContain("hunter2");
    expect(JSON.stringify(first)).not.toContain("secret-body");
    expect(second.user?.id).toBeUndefined();
    expect(second.user?.email).toBeUndefined();
  });
});
