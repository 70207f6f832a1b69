// The browser extension's pitch, one slide at a time, and where to get it.
export const EXTENSION_SLIDES: { label: string; description: string }[] = [
  {
    label: "Slide 1",
    description:
      "See which Jira ticket is currently open in your browser — quillo picks it up automatically and pre-fills your timer so you never have to search for the issue.",
  },
  {
    label: "Slide 2",
    description:
      "Works across all your Atlassian tabs at once. Switch between boards, backlogs, and issue detail views — the extension always reports the right context to the app.",
  },
  {
    label: "Slide 3",
    description:
      "Zero configuration. Install the extension, open any Jira issue, and quillo detects it within half a second via a lightweight local connection.",
  },
  {
    label: "Slide 4",
    description:
      "Privacy first — no data ever leaves your machine. The extension talks only to the quillo app running on localhost, not to any external server.",
  },
  {
    label: "Slide 5",
    description:
      "Saves the context automatically when you switch tabs, so you always have an accurate log of which issue you were working on and for how long.",
  },
];
