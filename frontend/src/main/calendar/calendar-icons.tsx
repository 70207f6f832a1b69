// The calendar's own small icons, drawn like the main window's others.
import type { SVGProps } from "react";

type Props = Omit<SVGProps<SVGSVGElement>, "width" | "height"> & { size?: number };

function Glyph({ size = 16, children, ...rest }: Props) {
  return (
    <svg
      aria-hidden
      focusable="false"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      {...rest}
    >
      {children}
    </svg>
  );
}

export const CloseIcon = (props: Props) => (
  <Glyph {...props}>
    <path d="M6 6l12 12M18 6L6 18" />
  </Glyph>
);

export const AlertIcon = (props: Props) => (
  <Glyph {...props}>
    <path d="M12 7v6" />
    <path d="M12 17h.01" />
  </Glyph>
);

export const CoffeeIcon = (props: Props) => (
  <Glyph {...props}>
    <path d="M5 9h11v5a5 5 0 0 1-5 5H10a5 5 0 0 1-5-5Z" />
    <path d="M16 11h1.5a2.5 2.5 0 0 1 0 5H16" />
    <path d="M8.5 3.5v2.5M12 3.5v2.5" />
  </Glyph>
);
