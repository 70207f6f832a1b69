// The product logo, drawn by hand: the word mark "quillo." as seven filled glyphs, and the small
// mark (the first glyph and the closing dot).
import { useId, type CSSProperties } from "react";

export const WORD_MARK_ASPECT = 2.774178180085755;
const VIEW_HEIGHT = 100;
const VIEW_WIDTH = VIEW_HEIGHT * WORD_MARK_ASPECT;
const SHIFT = 16; // centres the glyphs in the view box
const PRIMARY = "var(--joy-palette-primary-500, #0b6bcb)";

interface Glyph {
  d: string;
  /** Horizontal extent, for the reveal clip. */
  x0: number;
  x1: number;
}

const ring = (cx: number, cy: number, r: number, inner: number) =>
  `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0Z` +
  `M${cx - inner} ${cy}a${inner} ${inner} 0 1 1 ${2 * inner} 0a${inner} ${inner} 0 1 1 ${-2 * inner} 0Z`;
const disc = (cx: number, cy: number, r: number) =>
  `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0Z`;
const rect = (x: number, y: number, w: number, h: number) => `M${x} ${y}h${w}v${h}h${-w}Z`;

export const GLYPHS: Glyph[] = [
  // q: a ring with a tail to the lower right
  { d: ring(34, 50, 26, 16) + "M44 64l7-7 14 14-7 7Z", x0: 8, x1: 65 },
  // u
  { d: "M70 28H80V58A8 8 0 0 0 96 58V28H106V58A18 18 0 0 1 70 58Z", x0: 70, x1: 106 },
  // i: stem and its dot
  { d: rect(116, 28, 10, 48) + disc(121, 15, 6), x0: 115, x1: 127 },
  // l
  { d: rect(137, 8, 10, 68), x0: 137, x1: 147 },
  // l
  { d: rect(158, 8, 10, 68), x0: 158, x1: 168 },
  // o
  { d: ring(202, 52, 24, 14), x0: 178, x1: 226 },
  // the closing dot
  { d: disc(240, 70, 6), x0: 234, x1: 246 },
];

const REVEAL_START_MS = [0, 340, 660, 900, 1200, 1460, 1780];
const REVEAL_DURATION_MS = [360, 340, 260, 320, 270, 340, 120];

export function QuilloLogoFull({
  height = 32,
  style,
  animated = false,
}: {
  height?: number;
  style?: CSSProperties;
  animated?: boolean;
}) {
  const id = useId().replace(/:/g, "");
  const width = Math.round(height * WORD_MARK_ASPECT);
  return (
    <svg
      width={width}
      height={height}
      viewBox={`0 0 ${VIEW_WIDTH} ${VIEW_HEIGHT}`}
      style={style}
      role="img"
      aria-label="Quillo"
      fill={PRIMARY}
      stroke={PRIMARY}
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {animated && (
        <style>{`
.${id}-reveal { transform-box: fill-box; transform-origin: left center; transform: scaleX(0);
  animation-name: ${id}-write; animation-timing-function: cubic-bezier(0.4, 0, 0.2, 1); animation-fill-mode: both; }
@keyframes ${id}-write { from { transform: scaleX(0); } to { transform: scaleX(1); } }
@media (prefers-reduced-motion: reduce) { .${id}-reveal { animation: none; transform: none; } }
`}</style>
      )}
      {animated && (
        <defs>
          {/* In the glyphs' own coordinates: the clip is used from inside the shifted group. */}
          {GLYPHS.map((g, i) => (
            <clipPath key={i} id={`${id}-clip-${i}`}>
              <rect
                className={`${id}-reveal`}
                x={g.x0 - 2}
                y={0}
                width={g.x1 - g.x0 + 4}
                height={VIEW_HEIGHT}
                style={{ animationDelay: `${REVEAL_START_MS[i]}ms`, animationDuration: `${REVEAL_DURATION_MS[i]}ms` }}
              />
            </clipPath>
          ))}
        </defs>
      )}
      <g transform={`translate(${SHIFT} 0)`}>
        {GLYPHS.map((g, i) => (
          <path key={i} d={g.d} fillRule="evenodd" clipPath={animated ? `url(#${id}-clip-${i})` : undefined} />
        ))}
      </g>
    </svg>
  );
}

/** The small square mark: the first glyph and the closing dot. */
export function LogoMark({ size }: { size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 100 100" aria-hidden="true" focusable="false" fill={PRIMARY}>
      <path fillRule="evenodd" d={ring(44, 46, 32, 20) + "M57 64l8-8 18 18-8 8Z"} />
      <path d={disc(86, 86, 8)} />
    </svg>
  );
}
