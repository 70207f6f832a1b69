// The theme colours the timeline draws with, read from the page's colour variables.

export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

const BLACK: Rgba = { r: 0, g: 0, b: 0, a: 1 };

/** Hex of 3, 6 or 8 digits, rgb() or rgba(); anything else is black. */
export function parseColour(text: string | null | undefined): Rgba {
  const value = (text ?? "").trim();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(value);
  if (hex) {
    let digits = hex[1];
    if (digits.length === 3) digits = [...digits].map((d) => d + d).join("");
    const byte = (i: number) => parseInt(digits.slice(i, i + 2), 16);
    return { r: byte(0), g: byte(2), b: byte(4), a: digits.length === 8 ? byte(6) / 255 : 1 };
  }
  const fn = /^rgba?\(\s*([\d.]+)\s*[, ]\s*([\d.]+)\s*[, ]\s*([\d.]+)\s*(?:[,/]\s*([\d.]+%?)\s*)?\)$/i.exec(value);
  if (fn) {
    const alpha = fn[4] === undefined ? 1 : fn[4].endsWith("%") ? parseFloat(fn[4]) / 100 : parseFloat(fn[4]);
    const channel = (s: string) => Math.min(255, Math.max(0, parseFloat(s)));
    return { r: channel(fn[1]), g: channel(fn[2]), b: channel(fn[3]), a: Math.min(1, Math.max(0, alpha)) };
  }
  return BLACK;
}

export function css({ r, g, b, a }: Rgba, alpha = 1): string {
  return `rgba(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)}, ${+(a * alpha).toFixed(4)})`;
}

export function mix(from: Rgba, to: Rgba, amount: number): Rgba {
  const k = Math.min(1, Math.max(0, amount));
  const lerp = (x: number, y: number) => x + (y - x) * k;
  return { r: lerp(from.r, to.r), g: lerp(from.g, to.g), b: lerp(from.b, to.b), a: lerp(from.a, to.a) };
}

export interface TimelineColours {
  dark: boolean;
  bar: Rgba;
  divider: Rgba;
  primarySoftBg: Rgba;
  primarySoftColor: Rgba;
  primaryBorder: Rgba;
  primarySolid: Rgba;
  secondarySoftBg: Rgba;
  secondaryBorder: Rgba;
  secondarySoftColor: Rgba;
  secondaryText: Rgba;
  warningSoftBg: Rgba;
  warningBorder: Rgba;
  warningSoftColor: Rgba;
  tertiaryText: Rgba;
}

const VARIABLES: Record<Exclude<keyof TimelineColours, "dark">, string> = {
  bar: "--joy-palette-neutral-200",
  divider: "--joy-palette-divider",
  primarySoftBg: "--joy-palette-primary-softBg",
  primarySoftColor: "--joy-palette-primary-softColor",
  primaryBorder: "--joy-palette-primary-outlinedBorder",
  primarySolid: "--joy-palette-primary-solidBg",
  secondarySoftBg: "--joy-palette-secondary-softBg",
  secondaryBorder: "--joy-palette-secondary-outlinedBorder",
  secondarySoftColor: "--joy-palette-secondary-softColor",
  secondaryText: "--joy-palette-secondary-plainColor",
  warningSoftBg: "--joy-palette-warning-softBg",
  warningBorder: "--joy-palette-warning-outlinedBorder",
  warningSoftColor: "--joy-palette-warning-softColor",
  tertiaryText: "--joy-palette-text-tertiary",
};

export function isDarkScheme(root: HTMLElement = document.documentElement): boolean {
  return root.getAttribute("data-joy-color-scheme") === "dark";
}

/** Reads the colours from the element's computed variables (the theme root sets them on the page root). */
export function readColours(element: Element = document.documentElement): TimelineColours {
  const style = getComputedStyle(element);
  const colours = { dark: isDarkScheme() } as TimelineColours;
  for (const [name, variable] of Object.entries(VARIABLES)) {
    colours[name as keyof typeof VARIABLES] = parseColour(style.getPropertyValue(variable));
  }
  return colours;
}
