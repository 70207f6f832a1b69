// The day timeline's state outside React: the layout of the day, the hover and its hit tests, the
// ghost (proposal, drag range, held ghost), the Shift mode, the change of day, the tweens and the
// label and tooltip it hands on. `TimelineModel` adds the pointer sequence; the canvas hook draws
// what this holds and the panel renders its label and tooltip.
import {
  BLOCK_HEIGHT,
  BLOCK_TOP,
  CANVAS_HEIGHT,
  EDGE_ZONE_PX,
  intervalAt,
  planExtension,
  planOverlapFix,
  proposalAt,
  SHIFT_GAP_MAX_MS,
  TICK_MS,
  timeToX,
  xToTime,
  type FixItem,
  type FreeInterval,
  type Side,
  type TimeRange,
} from "./geometry";
import { clusterTooltip, headerLabel, type LabelPart, type TooltipView } from "./timeline-text";
import { EASE_IN_OUT, OVERSHOOT, Tween } from "./tween";

import {
  browserClock,
  computeLayout,
  type Clock,
  type HoverTarget,
  type Layout,
  type TimelineInputs,
} from "./timeline-layout";

export type HapticPattern = "alignment" | "levelChange";

export interface TimelineCallbacks {
  onGapClick: (startMs: number, endMs: number) => void;
  onBlockSelect: (entryId: string) => void;
  onArrowClick: (entryId: string, newStartMs: number, newEndMs: number) => void;
  onOverlapFix: (items: FixItem[]) => void;
  cue: (pattern: HapticPattern) => void;
  /** Takes the pointer for the rest of a drag. */
  capturePointer: () => void;
}

export type Press =
  | { kind: "fix"; index: number; plan: FixItem[] | null }
  | { kind: "extend"; index: number; item: FixItem }
  | { kind: "select"; entryId: string; wasSelected: boolean }
  | {
      kind: "gap";
      x: number;
      y: number;
      anchorMs: number;
      interval: FreeInterval;
      timer: unknown;
      heldStill: boolean;
    };

export interface Drag {
  anchorMs: number;
  startMs: number;
  endMs: number;
  interval: FreeInterval;
  cancelled: boolean;
  /** Began by holding the press still, not by moving. */
  fromHold: boolean;
  lastSnap: number | null;
  lastTick: number;
}

const FADE_MS = 110;
const HOVER_MS = 150;
const SELECTION_MS = 150;
const TYPED_MOVE_MS = 280;
const WARNING_MS = 200;
const DAY_FADE_MS = 150;
const DAY_SWAP_MS = 160;

/** What the pointer sequence in `TimelineModel` works on and the canvas draws. */
export class TimelineState {
  inputs: TimelineInputs = { day: "", entries: [], selectedEntryId: null, inserting: null, timer: null };
  layout: Layout;
  /** What is drawn: during a change of day the old layout fades out first. */
  shown: Layout;
  shift = false;
  hover: HoverTarget = null;
  proposal: TimeRange | null = null;
  drag: Drag | null = null;
  heldGhost: TimeRange | null = null;
  /** The last range drawn as a ghost, kept while it fades out. */
  ghostRange: TimeRange | null = null;
  ghostIsLine = false;
  ghostAlpha = new Tween(0);
  hoverAlpha = new Tween(0);
  /** The hover last drawn, kept while it fades out. */
  fadingHover: HoverTarget = null;
  selection = new Tween(0);
  typedStart = new Tween(0);
  typedEnd = new Tween(0);
  typedWarning = new Tween(0);
  typedAlpha = new Tween(1);
  contentAlpha = new Tween(1);
  pointer: { x: number; y: number } | null = null;
  /** Changes whenever what the base layer draws may have changed (layout, Shift, hover). */
  baseVersion = 0;

  protected press: Press | null = null;
  private typedShown = false;
  protected jumpTyped = false;
  private daySwapTimer: unknown = null;
  protected proposalFlags = { short: false, edge: false, hour: false };
  private width = 0;
  private labelKey = "";
  private labelStale = false;
  private tooltipKey = "";

  /** Called when something must be drawn again. */
  onInvalidate: () => void = () => undefined;
  /** What the header label and the tooltip show now; `subscribe` tells when they change. */
  shownLabel: LabelPart[] = [];
  shownTooltip: TooltipView | null = null;
  private listeners = new Set<() => void>();

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  constructor(
    protected callbacks: TimelineCallbacks,
    protected clock: Clock = browserClock,
  ) {
    this.layout = this.computeLayout();
    this.shown = this.layout;
  }

  setCallbacks(callbacks: TimelineCallbacks): void {
    this.callbacks = callbacks;
  }

  setInputs(next: TimelineInputs): void {
    const prev = this.inputs;
    this.inputs = next;
    const now = this.clock.now();
    if (prev.day !== next.day && prev.day !== "") this.changeDay();
    if (!!prev.inserting !== !!next.inserting) {
      if (next.inserting && !this.shift) {
        // The typed entry takes the held ghost's place at once.
        if (this.heldGhost) this.jumpTyped = true;
        this.heldGhost = null;
        if (!this.drag) this.setGhost(null);
      } else if (!next.inserting && this.heldGhost) {
        this.heldGhost = null;
        this.setGhost(null);
      }
    }
    const selectedChanged = prev.selectedEntryId !== next.selectedEntryId;
    this.relayout();
    if (selectedChanged) this.selection.restart(0, next.selectedEntryId ? 1 : 0, SELECTION_MS, now);
    this.refreshHover();
  }

  setWidth(width: number): void {
    if (width === this.width) return;
    this.width = width;
    this.relayout();
  }

  /** Recomputes the day's layout with "now" read at this moment. */
  relayout(): void {
    this.layout = this.computeLayout();
    this.baseVersion += 1;
    if (this.daySwapTimer == null) this.shown = this.layout;
    this.updateTyped();
    this.invalidate();
  }

  setShift(shift: boolean): void {
    if (shift === this.shift) return;
    this.shift = shift;
    const now = this.clock.now();
    this.typedAlpha.set(shift ? 0 : 1, FADE_MS, now);
    this.relayout();
    this.refreshHover();
    // The proposal cross-fades into its Shift form (a line) or back.
    if (this.proposal) this.ghostAlpha.restart(0, 1, FADE_MS, now);
  }

  get canvasWidth(): number {
    return this.width;
  }

  destroy(): void {
    this.cancelPressTimer();
    if (this.daySwapTimer != null) this.clock.clearTimeout(this.daySwapTimer);
  }

  // ---- layout -------------------------------------------------------------------------------

  protected computeLayout(): Layout {
    return computeLayout(this.inputs, this.clock.wallNow(), this.width, this.shift);
  }

  protected updateTyped(): void {
    const typed = this.layout.typed;
    const now = this.clock.now();
    if (!typed) {
      this.typedShown = false;
      return;
    }
    if (!this.typedShown || this.jumpTyped) {
      this.typedStart.jump(typed.startMs);
      this.typedEnd.jump(typed.endMs);
      this.typedWarning.jump(this.layout.typedWarning ? 1 : 0);
      this.typedShown = true;
      this.jumpTyped = false;
      return;
    }
    this.typedStart.set(typed.startMs, TYPED_MOVE_MS, now, OVERSHOOT);
    this.typedEnd.set(typed.endMs, TYPED_MOVE_MS, now, OVERSHOOT);
    this.typedWarning.set(this.layout.typedWarning ? 1 : 0, WARNING_MS, now);
  }

  protected changeDay(): void {
    const now = this.clock.now();
    this.cancelPressTimer();
    this.press = null;
    this.drag = null;
    this.heldGhost = null;
    this.proposal = null;
    this.hover = null;
    this.ghostRange = null;
    this.ghostAlpha.jump(0);
    this.hoverAlpha.jump(0);
    this.contentAlpha.set(0, DAY_FADE_MS, now);
    if (this.daySwapTimer != null) this.clock.clearTimeout(this.daySwapTimer);
    this.daySwapTimer = this.clock.setTimeout(() => {
      this.daySwapTimer = null;
      this.shown = this.layout;
      this.baseVersion += 1;
      this.contentAlpha.set(1, DAY_FADE_MS, this.clock.now());
      this.invalidate();
    }, DAY_SWAP_MS);
  }

  // ---- mapping and hit tests ----------------------------------------------------------------

  x(t: number): number {
    return timeToX(t, this.shown.range, this.width);
  }

  time(x: number): number {
    return xToTime(x, this.layout.range, this.width);
  }

  protected blockAt(x: number, y: number): number {
    if (y < BLOCK_TOP || y > BLOCK_TOP + BLOCK_HEIGHT) return -1;
    const t = this.time(x);
    const { joined } = this.layout;
    return joined.snappedStarts.findIndex((s, i) => t >= s && t <= joined.snappedEnds[i]);
  }

  /** The extension armed at a point of a single-entry block, when that extension exists. */
  protected zoneAt(index: number, x: number, y: number): { side: Side; item: FixItem } | null {
    const { clusters, joined } = this.layout;
    if (clusters[index].members.length !== 1) return null;
    const left = this.x(joined.snappedStarts[index]);
    const right = this.x(joined.snappedEnds[index]);
    let side: Side | null = null;
    if (right - left < 2 * EDGE_ZONE_PX) side = y < BLOCK_TOP + BLOCK_HEIGHT / 2 ? "right" : "left";
    else if (x <= left + EDGE_ZONE_PX) side = "left";
    else if (x >= right - EDGE_ZONE_PX) side = "right";
    if (!side) return null;
    const item = this.extension(index, side);
    return item ? { side, item } : null;
  }

  extension(index: number, side: Side): FixItem | null {
    const { clusters, joined, free, extended } = this.layout;
    return planExtension(clusters[index], joined.snappedStarts[index], joined.snappedEnds[index], side, free, extended);
  }

  plan(index: number): FixItem[] | null {
    const cluster = this.layout.clusters[index];
    return cluster ? planOverlapFix(cluster) : null;
  }

  protected inside(x: number, y: number): boolean {
    return x >= 0 && x <= this.width && y >= 0 && y <= CANVAS_HEIGHT;
  }

  protected hoverAt(x: number, y: number): HoverTarget {
    const index = this.blockAt(x, y);
    if (index >= 0) {
      const cluster = this.layout.clusters[index];
      if (cluster.members.length > 1) return { kind: "cluster", index };
      if (this.shift) {
        const zone = this.zoneAt(index, x, y);
        if (zone) return { kind: "zone", index, ...zone };
      }
      return { kind: "block", index };
    }
    if (!this.shift) return null;
    const t = this.time(x);
    const interval = intervalAt(t, this.layout.free);
    if (!interval) return null;
    const length = interval.end - interval.start;
    if (length <= TICK_MS || length > SHIFT_GAP_MAX_MS) return null;
    const { joined } = this.layout;
    const left = joined.snappedEnds.indexOf(interval.start);
    const right = joined.snappedStarts.indexOf(interval.end);
    return left >= 0 && right >= 0 ? { kind: "gap", interval, left, right } : null;
  }

  protected sameHover(a: HoverTarget, b: HoverTarget): boolean {
    if (!a || !b) return a === b;
    if (a.kind !== b.kind) return false;
    if (a.kind === "gap" && b.kind === "gap") return a.interval.start === b.interval.start;
    if (a.kind === "zone" && b.kind === "zone") return a.index === b.index && a.side === b.side;
    return (a as { index: number }).index === (b as { index: number }).index;
  }

  protected setHover(next: HoverTarget): void {
    if (this.sameHover(this.hover, next)) {
      this.hover = next;
      return;
    }
    const now = this.clock.now();
    if (next && (next.kind === "zone" || next.kind === "gap")) this.callbacks.cue("alignment");
    if (next?.kind === "cluster" && this.shift) this.callbacks.cue("alignment");
    if (this.hover && !next) this.fadingHover = this.hover;
    this.hover = next;
    this.baseVersion += 1;
    if (next) this.hoverAlpha.restart(0, 1, HOVER_MS, now, EASE_IN_OUT);
    else this.hoverAlpha.set(0, HOVER_MS, now, EASE_IN_OUT);
  }

  // ---- the ghost: proposal, drag range, held ghost -------------------------------------------

  protected setGhost(next: TimeRange | null, line = false): void {
    const now = this.clock.now();
    if (next) {
      if (!this.ghostRange || this.ghostAlpha.target === 0)
        this.ghostAlpha.restart(this.ghostAlpha.value, 1, FADE_MS, now);
      this.ghostRange = next;
      this.ghostIsLine = line;
    } else {
      this.ghostAlpha.set(0, FADE_MS, now);
    }
    this.invalidate();
  }

  protected showProposal(t: number | null): void {
    const layout = this.layout;
    let proposal: TimeRange | null = null;
    if (t != null && !this.heldGhost && !(this.inputs.inserting && !this.shift)) {
      proposal = proposalAt(t, layout.free, layout.extended, this.shift);
    }
    this.proposal = proposal;
    if (proposal && !this.shift) this.proposalCues(proposal, t as number);
    else this.proposalFlags = { short: false, edge: false, hour: false };
    if (!this.drag && !this.heldGhost) this.setGhost(proposal, !!proposal && proposal.startMs === proposal.endMs);
  }

  /** One cue each time the proposal first fills a short gap, touches a real edge, or lands on an hour. */
  protected proposalCues(proposal: TimeRange, t: number): void {
    const interval = intervalAt(t, this.layout.free);
    if (!interval) return;
    const { extended } = this.layout;
    const realStart = interval.start !== extended.startMs;
    const realEnd = interval.end !== extended.endMs;
    const edge = (realStart && proposal.startMs === interval.start) || (realEnd && proposal.endMs === interval.end);
    const short = interval.isShort && proposal.startMs === interval.start && proposal.endMs === interval.end;
    const onHour = (ms: number) => ms !== interval.start && ms !== interval.end && new Date(ms).getMinutes() === 0;
    const hour = onHour(proposal.startMs) || onHour(proposal.endMs);
    const flags = { short, edge, hour };
    if (
      (short && !this.proposalFlags.short) ||
      (edge && !this.proposalFlags.edge) ||
      (hour && !this.proposalFlags.hour)
    )
      this.callbacks.cue("alignment");
    this.proposalFlags = flags;
  }

  protected cancelPressTimer(): void {
    if (this.press?.kind === "gap" && this.press.timer != null) {
      this.clock.clearTimeout(this.press.timer);
      this.press.timer = null;
    }
  }

  protected refreshHover(): void {
    if (!this.pointer || this.drag || this.press) {
      this.updateLabel();
      return;
    }
    const { x, y } = this.pointer;
    this.setHover(this.hoverAt(x, y));
    this.showProposal(this.blockAt(x, y) >= 0 ? null : this.time(x));
    this.updateLabel();
  }

  // ---- label and tooltip ------------------------------------------------------------------

  label(): LabelPart[] {
    return headerLabel(this);
  }

  tooltip(): TooltipView | null {
    return clusterTooltip(this);
  }

  /** The label and tooltip follow at the next frame: many pointer moves within one frame cost one render. */
  protected updateLabel(): void {
    this.labelStale = true;
    this.invalidate();
  }

  /** Hands on the label and tooltip when they changed since the last call. */
  flushLabel(): void {
    if (!this.labelStale) return;
    this.labelStale = false;
    const parts = this.label();
    const tooltip = this.tooltip();
    const labelKey = JSON.stringify(parts);
    const tooltipKey = JSON.stringify(tooltip);
    if (labelKey === this.labelKey && tooltipKey === this.tooltipKey) return;
    if (labelKey !== this.labelKey) this.shownLabel = parts;
    if (tooltipKey !== this.tooltipKey) this.shownTooltip = tooltip;
    this.labelKey = labelKey;
    this.tooltipKey = tooltipKey;
    for (const listener of this.listeners) listener();
  }

  // ---- frames -------------------------------------------------------------------------------

  protected invalidate(): void {
    this.onInvalidate();
  }

  /** Advances every tween to `now`; true while one still runs. */
  tick(now: number): boolean {
    let running = false;
    for (const tween of [
      this.ghostAlpha,
      this.hoverAlpha,
      this.selection,
      this.typedStart,
      this.typedEnd,
      this.typedWarning,
      this.typedAlpha,
      this.contentAlpha,
    ]) {
      if (tween.tick(now)) running = true;
    }
    if (!this.ghostAlpha.running && this.ghostAlpha.value === 0) this.ghostRange = null;
    if (!this.hoverAlpha.running && !this.hover && this.fadingHover) {
      this.fadingHover = null;
      this.baseVersion += 1;
    }
    return running;
  }
}
