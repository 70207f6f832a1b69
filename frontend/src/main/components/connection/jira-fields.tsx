// The three fields of a Jira connection (login e-mail, site address, API token) with the link to
// Atlassian's token page. Leaving the e-mail field while the site is empty fills in the site the
// e-mail's domain suggests.
import Link from "@mui/joy/Link";
import Stack from "@mui/joy/Stack";
import Typography from "@mui/joy/Typography";
import { useState } from "react";
import { openUrl } from "../../../api/commands";
import { KeyIcon, LinkIcon, MailIcon } from "../icons";
import { Field } from "./field";
import { API_TOKEN_LINK_LABEL, API_TOKEN_PAGE, EMAIL_PLACEHOLDER, guessSiteUrl, SITE_PLACEHOLDER } from "./rules";
import type { JiraCredentialsInput } from "./connect";

export interface JiraFieldsProps {
  values: JiraCredentialsInput;
  onChange: (values: JiraCredentialsInput) => void;
  tokenPlaceholder?: string;
  /** Focus the first field shown empty (an e-mail filled in already leaves the site next). */
  focusFirstEmpty?: boolean;
  disabled?: boolean;
}

export function JiraFields({
  values,
  onChange,
  tokenPlaceholder = "Your Atlassian API token",
  focusFirstEmpty = true,
  disabled,
}: JiraFieldsProps) {
  // Read once, as the fields are first shown: focus stays where the person then takes it.
  const [first] = useState(() => (focusFirstEmpty ? firstEmptyField(values) : null));
  const set = (patch: Partial<JiraCredentialsInput>) => onChange({ ...values, ...patch });
  const guess = () => {
    if (values.baseUrl !== "") return;
    const site = guessSiteUrl(values.email);
    if (site) set({ baseUrl: site });
  };
  return (
    <Stack spacing={1.5} sx={{ width: "100%" }}>
      <Field
        label="Jira login email"
        icon={<MailIcon size={14} />}
        type="email"
        placeholder={EMAIL_PLACEHOLDER}
        value={values.email}
        onValue={(email) => set({ email })}
        onBlur={guess}
        autoFocus={first === "email"}
        disabled={disabled}
      />
      <Field
        label="Jira Base URL"
        icon={<LinkIcon size={14} />}
        placeholder={SITE_PLACEHOLDER}
        value={values.baseUrl}
        onValue={(baseUrl) => set({ baseUrl })}
        autoFocus={first === "baseUrl"}
        disabled={disabled}
      />
      <Field
        label="API Token"
        icon={<KeyIcon size={14} />}
        type="password"
        placeholder={tokenPlaceholder}
        value={values.token}
        onValue={(token) => set({ token })}
        autoFocus={first === "token"}
        disabled={disabled}
        helper={
          <Typography component="span" sx={{ fontSize: 11 }}>
            Create at{" "}
            <Link
              component="button"
              type="button"
              sx={{ fontSize: 11 }}
              onClick={() => void openUrl(API_TOKEN_PAGE).catch(() => undefined)}
            >
              {API_TOKEN_LINK_LABEL}
            </Link>
          </Typography>
        }
      />
    </Stack>
  );
}

/** The first of the three fields, in their order on screen, that holds nothing yet. */
export const firstEmptyField = (v: JiraCredentialsInput): keyof JiraCredentialsInput | null =>
  v.email === "" ? "email" : v.baseUrl === "" ? "baseUrl" : v.token === "" ? "token" : null;

export const allFilled = (v: JiraCredentialsInput) => v.email !== "" && v.baseUrl !== "" && v.token !== "";
