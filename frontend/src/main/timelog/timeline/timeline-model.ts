// The day timeline's pointer sequence: a press on a block selects it or, with Shift, fixes its
// overlaps or extends it; a press on free time draws a new entry by dragging or holding, or a click
// proposes one. The state it works on, the layout and what is drawn live in `TimelineState`.
import {
  ANCHOR_SNAP_MS,
  DRAG_THRESHOLD_PX,
  EDGE_SNAP_MS,
  intervalAt,
  LONG_PRESS_MS,
  MIN_ENTRY_MS,
  proposalAt,
  snapCandidates,
  snapToNearest,
  TICK_MS,
  type TimeRange,
} from "./geometry";
import { TimelineState, type Drag, type Press } from "./timeline-state";

export class TimelineModel extends TimelineState {
  pointerDown(x: number, y: number, button: number): void {
    if (button !== 0) return;
    this.pointer = { x, y };
    this.cancelPressTimer();
    const index = this.blockAt(x, y);
    if (index >= 0) {
      const cluster = this.layout.clusters[index];
      if (this.shift && cluster.members.length > 1) {
        this.press = { kind: "fix", index, plan: this.plan(index) };
        return;
      }
      if (this.shift) {
        const zone = this.zoneAt(index, x, y);
        if (zone) {
          this.press = { kind: "extend", index, item: zone.item };
          return;
        }
      }
      const entryId = cluster.members[0].entryId;
      this.press = { kind: "select", entryId, wasSelected: this.inputs.selectedEntryId === entryId };
      return;
    }
    const t = this.time(x);
    const interval = intervalAt(t, this.layout.free);
    if (!interval) return;
    if (this.heldGhost) {
      this.heldGhost = null;
      this.setGhost(null);
    }
    const anchorMs = snapToNearest(t, snapCandidates(interval, this.layout.extended), ANCHOR_SNAP_MS);
    const press: Press = { kind: "gap", x, y, anchorMs, interval, timer: null, heldStill: false };
    press.timer = this.clock.setTimeout(() => {
      press.timer = null;
      if (this.press !== press) return;
      press.heldStill = true;
      this.startDrag(press, true);
    }, LONG_PRESS_MS);
    this.press = press;
  }

  pointerMove(x: number, y: number): void {
    this.pointer = { x, y };
    const press = this.press;
    if (this.drag) {
      if (!this.inside(x, y)) this.drag.cancelled = true;
      this.moveDrag(x);
      this.updateLabel();
      return;
    }
    if (press?.kind === "gap" && Math.hypot(x - press.x, y - press.y) > DRAG_THRESHOLD_PX) {
      this.cancelPressTimer();
      this.startDrag(press, false);
      this.moveDrag(x);
      this.updateLabel();
      return;
    }
    this.setHover(this.hoverAt(x, y));
    this.showProposal(this.blockAt(x, y) >= 0 ? null : this.time(x));
    this.updateLabel();
    this.invalidate();
  }

  pointerUp(x: number, y: number): void {
    this.pointer = { x, y };
    const press = this.press;
    this.press = null;
    this.cancelPressTimer();
    const drag = this.drag;
    if (drag) {
      this.drag = null;
      this.endDrag(drag, press, x, y);
    } else if (press) {
      this.applyPress(press, x, y);
    }
    this.updateLabel();
    this.invalidate();
  }

  pointerLeave(): void {
    if (this.drag) {
      this.drag.cancelled = true;
      this.updateLabel();
      return;
    }
    // A press not yet a drag ends with the pointer gone: its release would never come here.
    this.cancelPressTimer();
    this.press = null;
    this.pointer = null;
    this.setHover(null);
    this.proposal = null;
    this.proposalFlags = { short: false, edge: false, hour: false };
    if (!this.heldGhost) this.setGhost(null);
    this.updateLabel();
    this.invalidate();
  }

  pointerCancel(): void {
    this.cancelPressTimer();
    this.press = null;
    if (this.drag) {
      this.drag = null;
      this.setGhost(null);
    }
    this.updateLabel();
    this.invalidate();
  }

  private startDrag(press: Extract<Press, { kind: "gap" }>, fromHold: boolean): void {
    this.drag = {
      anchorMs: press.anchorMs,
      startMs: press.anchorMs,
      endMs: press.anchorMs,
      interval: press.interval,
      cancelled: false,
      fromHold,
      lastSnap: null,
      lastTick: Math.floor(press.anchorMs / TICK_MS),
    };
    this.proposal = null;
    this.callbacks.capturePointer();
    this.callbacks.cue("levelChange");
    this.setGhost({ startMs: press.anchorMs, endMs: press.anchorMs });
    this.updateLabel();
  }

  /** The dragged edge follows the pointer inside the anchor's free interval and snaps near targets. */
  private moveDrag(x: number): void {
    const drag = this.drag;
    if (!drag) return;
    const { interval, anchorMs } = drag;
    const edge = Math.min(interval.end, Math.max(interval.start, this.time(x)));
    const snapped = snapToNearest(edge, snapCandidates(interval, this.layout.extended), EDGE_SNAP_MS);
    const keepsSide =
      snapped !== edge && Math.sign(snapped - anchorMs) === Math.sign(edge - anchorMs) && edge !== anchorMs;
    const moving = keepsSide ? snapped : edge;
    if (keepsSide) {
      if (snapped !== drag.lastSnap) this.callbacks.cue("alignment");
      drag.lastSnap = snapped;
    } else {
      drag.lastSnap = null;
      const tick = Math.floor(edge / TICK_MS);
      if (tick !== drag.lastTick) this.callbacks.cue("alignment");
      drag.lastTick = tick;
    }
    drag.startMs = Math.min(anchorMs, moving);
    drag.endMs = Math.max(anchorMs, moving);
    this.setGhost({ startMs: drag.startMs, endMs: drag.endMs });
  }

  private endDrag(drag: Drag, press: Press | null, x: number, y: number): void {
    if (drag.cancelled) {
      this.setGhost(null);
      return;
    }
    const span = { startMs: drag.startMs, endMs: drag.endMs };
    if (span.endMs - span.startMs >= MIN_ENTRY_MS) {
      this.callbacks.cue("levelChange");
      this.handOn(span);
      return;
    }
    if (drag.fromHold && press?.kind === "gap") {
      this.clickGap(x, y);
      return;
    }
    this.showProposal(this.time(x));
  }

  private applyPress(press: Press, x: number, y: number): void {
    const index = this.blockAt(x, y);
    if (press.kind === "fix") {
      if (index === press.index && press.plan) {
        this.callbacks.cue("alignment");
        this.callbacks.onOverlapFix(press.plan);
      }
      return;
    }
    if (press.kind === "extend") {
      if (index === press.index) {
        this.callbacks.cue("alignment");
        this.callbacks.onArrowClick(press.item.entryId, press.item.newStartMs, press.item.newEndMs);
      }
      return;
    }
    if (press.kind === "select") {
      if (index < 0 || !this.layout.clusters[index].members.some((m) => m.entryId === press.entryId)) return;
      // Pressing took focus from the selected row, which cleared the selection: the click deselects.
      if (press.wasSelected && this.inputs.selectedEntryId === null) return;
      this.callbacks.onBlockSelect(press.entryId);
      return;
    }
    this.clickGap(x, y);
  }

  private clickGap(x: number, _y: number): void {
    if (this.shift || this.inputs.inserting) return;
    const proposal = proposalAt(this.time(x), this.layout.free, this.layout.extended, false);
    if (!proposal || proposal.endMs - proposal.startMs < MIN_ENTRY_MS) return;
    this.handOn(proposal);
  }

  private handOn(span: TimeRange): void {
    this.heldGhost = span;
    this.proposal = null;
    this.setGhost(span);
    this.jumpTyped = true;
    this.callbacks.onGapClick(span.startMs, span.endMs);
  }
}
