// Keeps secrets out of crash reports: request and response bodies of HTTP breadcrumbs, query
// strings and fragments of sign-in addresses, secret query parameters, and every value under a
// key named like a token or password.
import type { Breadcrumb, ErrorEvent } from "@sentry/react";

export const REDACTED = "[redacted]";

const SECRET_KEY = /token|password|passwd|secret|authorization|api[-_]?key|cookie/i;
const SECRET_PARAM =
  /^(code|token|access_token|refresh_token|id_token|provider_token|apitoken|api_token|password|state)$/i;
const SIGN_IN_PATH =
  /\/auth\/|\/oauth|\/callback|\/authorize|\/token|\/login|\/signin|\/sign-in|\/verify|\/magiclink|\/otp/i;
const JIRA_BODY_PATH = /\/rest\/api\/3\/(myself|issue|worklog)/i;
const BODY_KEYS = ["request_body", "response_body", "body", "requestBody", "responseBody"];
const BEARER = /\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+/g;
const SECRET_IN_TEXT =
  /("?(?:apiToken|api_token|access_token|refresh_token|password|token)"?\s*[:=]\s*)("[^"]*"|[^\s,&}]+)/gi;

/** A parameter name as text; a malformed escape ("50%") is judged as written, never thrown. */
function paramName(raw: string): string {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

/** An address with the query and fragment of a sign-in route dropped and secret parameters masked. */
export function scrubUrl(url: string): string {
  if (!url) return url;
  const match = /^([^?#]*)(\?[^#]*)?(#.*)?$/.exec(url);
  if (!match) return url;
  const [, base, query = "", fragment = ""] = match;
  if (SIGN_IN_PATH.test(base)) return base;
  const mask = (part: string, lead: string) => {
    if (!part) return "";
    const params = part
      .slice(1)
      .split("&")
      .map((pair) => {
        const [k] = pair.split("=");
        const name = paramName(k);
        return SECRET_PARAM.test(name) || SECRET_KEY.test(name) ? `${k}=${REDACTED}` : pair;
      });
    return lead + params.join("&");
  };
  return base + mask(query, "?") + (fragment.includes("=") ? mask(fragment, "#") : fragment);
}

export function scrubText(text: string): string {
  return text.replace(BEARER, `$1 ${REDACTED}`).replace(SECRET_IN_TEXT, `$1${REDACTED}`);
}

/** A deep copy in which every value under a secret-looking key is replaced. */
export function scrubValue(value: unknown, depth = 0): unknown {
  if (depth > 12) return REDACTED;
  if (typeof value === "string") return scrubText(value);
  if (Array.isArray(value)) return value.map((v) => scrubValue(v, depth + 1));
  if (value && typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value as Record<string, unknown>)) {
      out[k] = SECRET_KEY.test(k) ? REDACTED : scrubValue(v, depth + 1);
    }
    return out;
  }
  return value;
}

const carriesApiToken = (value: unknown) =>
  typeof value === "string" ? /apiToken/i.test(value) : JSON.stringify(value ?? null).includes("apiToken");

/** Every breadcrumb is kept, without the secrets it may carry. */
export function scrubBreadcrumb(breadcrumb: Breadcrumb): Breadcrumb {
  const crumb: Breadcrumb = { ...breadcrumb };
  const data = { ...(crumb.data ?? {}) } as Record<string, unknown>;
  const url = typeof data.url === "string" ? data.url : "";
  const isHttp =
    crumb.type === "http" || crumb.category === "fetch" || crumb.category === "xhr" || JIRA_BODY_PATH.test(url);
  if (isHttp) for (const key of BODY_KEYS) delete data[key];
  if (url) data.url = scrubUrl(url);
  for (const key of ["from", "to"]) if (typeof data[key] === "string") data[key] = scrubUrl(data[key] as string);
  // A bridge call that carries the Jira API token keeps only its command name.
  if (data.arguments !== undefined && carriesApiToken(data.arguments)) data.arguments = [REDACTED];
  if (typeof crumb.message === "string")
    crumb.message = carriesApiToken(crumb.message) ? REDACTED : scrubText(crumb.message);
  crumb.data = scrubValue(data) as Record<string, unknown>;
  return crumb;
}

export function scrubEvent(event: ErrorEvent): ErrorEvent {
  const e: ErrorEvent = { ...event };
  if (e.request) {
    const request = { ...e.request };
    if (request.url) request.url = scrubUrl(request.url);
    if (typeof request.query_string === "string") request.query_string = scrubUrl(`?${request.query_string}`).slice(1);
    delete request.data;
    delete request.cookies;
    request.headers = scrubValue(request.headers ?? {}) as Record<string, string>;
    e.request = request;
  }
  if (e.breadcrumbs) e.breadcrumbs = e.breadcrumbs.map(scrubBreadcrumb);
  if (e.extra) e.extra = scrubValue(e.extra) as Record<string, unknown>;
  if (e.contexts) e.contexts = scrubValue(e.contexts) as ErrorEvent["contexts"];
  if (e.tags) e.tags = scrubValue(e.tags) as ErrorEvent["tags"];
  if (typeof e.message === "string") e.message = scrubText(e.message);
  if (e.exception?.values) {
    e.exception = {
      ...e.exception,
      values: e.exception.values.map((v) => ({
        ...v,
        value: typeof v.value === "string" ? scrubText(v.value) : v.value,
      })),
    };
  }
  return e;
}
