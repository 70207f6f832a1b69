// What the timeline's header label and tooltip say about the drag, the hover and the proposal.
import {
  formatClock,
  formatMinutes,
  MIN_ENTRY_MS,
  roundToMinute,
  spanMinutes,
  spanMinutesFromSeconds,
  type FixItem,
  type TimelineEntry,
  type TimeRange,
} from "./geometry";
import type { HoverTarget, Layout } from "./timeline-layout";

/** One piece of the header label: plain text, a bold key, or an arrow icon. */
export type LabelPart = { text: string; strong?: boolean } | { arrow: true };

export interface TooltipView {
  leftPx: number;
  widthPx: number;
  title: string;
  lines: string[];
}

/** The part of the timeline's state the label and the tooltip read. */
interface LabelSource {
  drag: TimeRange | null;
  hover: HoverTarget;
  layout: Layout;
  pointer: { x: number; y: number } | null;
  proposal: TimeRange | null;
  shift: boolean;
  plan(index: number): FixItem[] | null;
  x(t: number): number;
  time(x: number): number;
}

export const TRACKING_LABEL = "Tracking";

const range = (startMs: number, endMs: number) => `${formatClock(startMs)} – ${formatClock(endMs)}`;
const duration = (span: TimeRange) => formatMinutes(spanMinutes(span));
const tooltipRange = (span: TimeRange) =>
  `${formatClock(span.startMs)}–${formatClock(span.endMs)} · ${formatMinutes(spanMinutesFromSeconds(span))}`;

const keyOf = (entry: TimelineEntry): string => (entry.kind === "draft" ? TRACKING_LABEL : entry.label);

/** What the header label says about the drag, the hover or the proposal. */
export function headerLabel(m: LabelSource): LabelPart[] {
  const text = (t: string): LabelPart => ({ text: t });
  const drag = m.drag;
  if (drag) {
    const span = { startMs: drag.startMs, endMs: drag.endMs };
    if (span.endMs - span.startMs < MIN_ENTRY_MS) return [text("Drawing…")];
    return [text(`${range(span.startMs, span.endMs)} · ${duration(span)}`)];
  }
  const hover = m.hover;
  const { clusters, joined } = m.layout;
  if (hover?.kind === "gap" && m.pointer) {
    const left = clusters[hover.left];
    const right = clusters[hover.right];
    const leftMember = left.members.reduce((a, m) => (m.endMs > a.endMs ? m : a));
    const at = roundToMinute(m.time(m.pointer.x));
    return [
      { text: keyOf(leftMember), strong: true },
      text(` · ${formatClock(joined.snappedStarts[hover.left])} `),
      { arrow: true },
      text(` ${formatClock(at)} `),
      { arrow: true },
      text(` ${formatClock(joined.snappedEnds[hover.right])} · `),
      { text: keyOf(right.members[0]), strong: true },
    ];
  }
  if (hover?.kind === "cluster" && m.shift && m.plan(hover.index)) {
    return [text(`Fix ${clusters[hover.index].members.length} overlapping entries · click to apply`)];
  }
  if (hover?.kind === "zone") {
    const member = clusters[hover.index].members[0];
    const next = { startMs: hover.item.newStartMs, endMs: hover.item.newEndMs };
    return [
      text(`${keyOf(member)} · ${range(member.startMs, member.endMs)} · ${duration(member)} `),
      { arrow: true },
      text(` ${range(next.startMs, next.endMs)} · ${duration(next)}`),
    ];
  }
  if (hover?.kind === "cluster") return [text(`${clusters[hover.index].members.length} overlapping entries`)];
  if (hover?.kind === "block") {
    const member = clusters[hover.index].members[0];
    return [text(`${keyOf(member)} · ${range(member.startMs, member.endMs)} · ${duration(member)}`)];
  }
  if (m.proposal && m.proposal.endMs > m.proposal.startMs) {
    return [text(`${range(m.proposal.startMs, m.proposal.endMs)} · ${duration(m.proposal)}`)];
  }
  return [];
}

/** The tooltip over an overlapping cluster: its entries, or with Shift the fix it would apply. */
export function clusterTooltip(m: LabelSource): TooltipView | null {
  const hover = m.hover;
  if (hover?.kind !== "cluster" || m.drag) return null;
  const { clusters, joined } = m.layout;
  const cluster = clusters[hover.index];
  const leftPx = m.x(joined.snappedStarts[hover.index]);
  const widthPx = m.x(joined.snappedEnds[hover.index]) - leftPx;
  const plan = m.shift ? m.plan(hover.index) : null;
  if (plan) {
    return {
      leftPx,
      widthPx,
      title: `Fix ${cluster.members.length} overlapping entries`,
      lines: plan.map((item) => {
        const member = cluster.members.find((m) => m.entryId === item.entryId) as TimelineEntry;
        const next = { startMs: item.newStartMs, endMs: item.newEndMs };
        return `${keyOf(member)} · ${tooltipRange(member)} → ${tooltipRange(next)}`;
      }),
    };
  }
  return {
    leftPx,
    widthPx,
    title: `${cluster.members.length} overlapping entries`,
    lines: cluster.members.map((m) => `${keyOf(m)} · ${tooltipRange(m)}`),
  };
}
