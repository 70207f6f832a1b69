// Small marks of the time-tracking providers, drawn here in each provider's colours.
import type { ReactElement } from "react";

const frame = (children: ReactElement, background: string) => (
  <svg viewBox="0 0 44 44" width="100%" height="100%" aria-hidden focusable="false">
    <rect width="44" height="44" rx="10" fill={background} />
    {children}
  </svg>
);

/** Two rising blades, blue on white. */
export const AtlassianMark = () =>
  frame(
    <g fill="#1868db">
      <path d="M14.5 21.2c-.5-.6-1.3-.5-1.6.2L8 31.5c-.3.6.2 1.3.8 1.3h7c.4 0 .7-.2.8-.5 1.5-3.2.6-8-2.1-11.1Z" />
      <path d="M22.1 9.6c-2.7 4.3-2.9 9.6-.6 14.1l3.8 8.6c.2.3.5.5.8.5h7.1c.7 0 1.1-.7.8-1.3L23.6 9.6c-.3-.6-1.2-.6-1.5 0Z" />
    </g>,
    "#ffffff",
  );

/** A ring broken at the top with a stroke through the gap, white on pink. */
export const TogglMark = () =>
  frame(
    <g fill="none" stroke="#ffffff" strokeWidth="3.2" strokeLinecap="round">
      <path d="M16 14.5a10 10 0 1 0 12 0" />
      <path d="M22 10v11" />
    </g>,
    "#e57cd8",
  );

/** An open "C" with a dot, blue on white. */
export const ClockifyMark = () =>
  frame(
    <g>
      <path d="M30 15a10 10 0 1 0 0 14" fill="none" stroke="#03a9f4" strokeWidth="4" strokeLinecap="round" />
      <circle cx="22" cy="22" r="3" fill="#222222" />
    </g>,
    "#ffffff",
  );

/** A leaning "f", white on green. */
export const FreeloMark = () =>
  frame(
    <path
      d="M25.5 10c-3.6 0-5.6 2-6.2 5.6l-.5 2.9h-3.3l-.6 3.4h3.3L16 34h4.2l2.2-12.1h4l.6-3.4h-4l.4-2.3c.3-1.6 1-2.4 2.4-2.4h1.9l.6-3.6c-.9-.1-1.9-.2-2.8-.2Z"
      fill="#ffffff"
    />,
    "#3cb371",
  );
