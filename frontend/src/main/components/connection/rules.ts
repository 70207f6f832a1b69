// Input rules of the account and connection forms: the phone number, the Jira site address and
// its guess from an e-mail address.

export const INVALID_PHONE_MESSAGE = "Enter a valid phone number (7–15 digits, optional leading +).";

/** Empty is valid; otherwise an optional leading "+", then digits, blanks, "-", "(", ")" and ".", 7 to 15 digits. */
export function isValidPhone(text: string): boolean {
  const phone = text.trim();
  if (phone === "") return true;
  if (!/^\+?[\d\s\-().]+$/.test(phone)) return false;
  const digits = phone.replace(/\D/g, "").length;
  return digits >= 7 && digits <= 15;
}

/** Atlassian's cloud-site domain and its API-token page: outside constants of Atlassian's service. */
export const JIRA_CLOUD_DOMAIN = "atlassian.net";
export const API_TOKEN_PAGE = "https://id.atlassian.com/manage-profile/security/api-tokens";
export const API_TOKEN_LINK_LABEL = "id.atlassian.com → Security → API tokens";
export const SITE_PLACEHOLDER = `https://your-company.${JIRA_CLOUD_DOMAIN}`;
export const EMAIL_PLACEHOLDER = "you@company.com";

export const INVALID_SITE_MESSAGE =
  "Enter your Jira site as https://your-company.atlassian.net (an https address with a plain host name).";

const LABEL = /^[a-z0-9]([a-z0-9-]*[a-z0-9])?$/;
const LOOPBACK = new Set(["127.0.0.1", "localhost", "[::1]"]);

/**
 * The Jira site a typed address names, as its origin: https with a plain host name (no user,
 * password or port), or plain http to this computer only. Blanks around it and any path, query
 * or fragment are dropped; anything else is refused with INVALID_SITE_MESSAGE.
 */
export function normaliseSiteUrl(text: string): { url: string } | { error: string } {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return { error: INVALID_SITE_MESSAGE };
  }
  if (url.username !== "" || url.password !== "") return { error: INVALID_SITE_MESSAGE };
  const host = url.hostname;
  const plainHost = host.split(".").length >= 2 && host.split(".").every((label) => LABEL.test(label));
  if (url.protocol === "https:" && url.port === "" && plainHost) return { url: url.origin };
  if (url.protocol === "http:" && LOOPBACK.has(host)) return { url: url.origin };
  return { error: INVALID_SITE_MESSAGE };
}

/**
 * The Jira Cloud site an e-mail address suggests: the text after its last "@", cut at its first
 * ".", as https://{name}.atlassian.net; null when there is no "@" or the name is not a plain label.
 */
export function guessSiteUrl(email: string): string | null {
  const at = email.lastIndexOf("@");
  if (at < 0) return null;
  const name = email
    .slice(at + 1)
    .split(".")[0]
    .trim()
    .toLowerCase();
  if (!LABEL.test(name)) return null;
  return `https://${name}.${JIRA_CLOUD_DOMAIN}`;
}
