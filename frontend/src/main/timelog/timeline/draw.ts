// Paints the model's state on a 2D context in CSS pixels (the caller scales for the pixel ratio).
import { css, mix, type TimelineColours } from "./colours";
import { BAR_HEIGHT, BLOCK_HEIGHT, BLOCK_TOP, EDGE_ZONE_PX, HOUR_LABEL_TOP, type TimeRange } from "./geometry";
import type { TimelineModel } from "./timeline-model";

type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export const CANVAS_FONT = `"Outfit", system-ui, -apple-system, "Segoe UI", Roboto, sans-serif`;

const BAR_RADIUS = 12;
const BLOCK_RADIUS = 3;
const ARROW_INSET = 11;

function roundedRect(ctx: Ctx, x: number, y: number, w: number, h: number, left: number, right: number): void {
  ctx.beginPath();
  ctx.moveTo(x + left, y);
  ctx.lineTo(x + w - right, y);
  if (right) ctx.arcTo(x + w, y, x + w, y + right, right);
  else ctx.lineTo(x + w, y);
  ctx.lineTo(x + w, y + h - right);
  if (right) ctx.arcTo(x + w, y + h, x + w - right, y + h, right);
  else ctx.lineTo(x + w, y + h);
  ctx.lineTo(x + left, y + h);
  if (left) ctx.arcTo(x, y + h, x, y + h - left, left);
  else ctx.lineTo(x, y + h);
  ctx.lineTo(x, y + left);
  if (left) ctx.arcTo(x, y, x + left, y, left);
  else ctx.lineTo(x, y);
  ctx.closePath();
}

function plus(ctx: Ctx, cx: number, cy: number, size: number): void {
  ctx.beginPath();
  ctx.moveTo(cx - size, cy);
  ctx.lineTo(cx + size, cy);
  ctx.moveTo(cx, cy - size);
  ctx.lineTo(cx, cy + size);
  ctx.stroke();
}

function triangle(ctx: Ctx, cx: number, cy: number, size: number): void {
  ctx.beginPath();
  ctx.moveTo(cx, cy - size);
  ctx.lineTo(cx + size, cy + size * 0.8);
  ctx.lineTo(cx - size, cy + size * 0.8);
  ctx.closePath();
  ctx.stroke();
  ctx.beginPath();
  ctx.moveTo(cx, cy - size * 0.35);
  ctx.lineTo(cx, cy + size * 0.25);
  ctx.stroke();
}

function chevron(ctx: Ctx, cx: number, cy: number, pointsRight: boolean): void {
  const d = pointsRight ? 1 : -1;
  ctx.beginPath();
  ctx.moveTo(cx - 2.5 * d, cy - 4);
  ctx.lineTo(cx + 2.5 * d, cy);
  ctx.lineTo(cx - 2.5 * d, cy + 4);
  ctx.stroke();
}

function scissors(ctx: Ctx, cx: number, cy: number): void {
  ctx.beginPath();
  ctx.arc(cx - 3, cy + 3, 2, 0, Math.PI * 2);
  ctx.moveTo(cx + 5, cy + 3);
  ctx.arc(cx + 3, cy + 3, 2, 0, Math.PI * 2);
  ctx.moveTo(cx - 2, cy + 1.5);
  ctx.lineTo(cx + 3, cy - 5);
  ctx.moveTo(cx + 2, cy + 1.5);
  ctx.lineTo(cx - 3, cy - 5);
  ctx.stroke();
}

/** What changes only with the layout, the selection, Shift and the hovered cluster: drawn once, then reused. */
export function drawBase(
  ctx: Ctx,
  model: TimelineModel,
  colours: TimelineColours,
  width: number,
  height: number,
): void {
  const layout = model.shown;
  ctx.clearRect(0, 0, width, height);
  if (width <= 0 || !layout.day) return;
  const x = (t: number) => model.x(t);
  const content = model.contentAlpha.value;
  const shift = model.shift;
  const hover = model.hover ?? model.fadingHover;

  ctx.save();
  ctx.globalAlpha = 1;
  // The bar, and everything but the now line and the hour numbers clipped to it.
  roundedRect(ctx, 0, 0, width, BAR_HEIGHT, BAR_RADIUS, BAR_RADIUS);
  ctx.fillStyle = css(colours.bar, colours.dark ? 0.42 : 0.2);
  ctx.fill();
  ctx.clip();
  ctx.globalAlpha = content;

  ctx.strokeStyle = css(colours.divider);
  ctx.lineWidth = 1;
  for (const hour of layout.hours) {
    const hx = Math.round(x(hour)) + 0.5;
    ctx.beginPath();
    ctx.moveTo(hx, 0);
    ctx.lineTo(hx, BAR_HEIGHT);
    ctx.stroke();
  }

  const { clusters, joined } = layout;
  const selectedId = model.inputs.selectedEntryId;
  const selectedIndex = clusters.findIndex((c) => c.members.some((m) => m.entryId === selectedId));
  const order = clusters.map((_, i) => i).filter((i) => i !== selectedIndex);
  if (selectedIndex >= 0) order.push(selectedIndex);
  for (const i of order) {
    const left = x(joined.snappedStarts[i]);
    const w = Math.max(1, x(joined.snappedEnds[i]) - left);
    const selected = i === selectedIndex;
    const highlight = selected ? model.selection.value : 0;
    const lr = joined.leftRounded[i] ? BLOCK_RADIUS : 0;
    const rr = joined.rightRounded[i] ? BLOCK_RADIUS : 0;
    if (selected) {
      roundedRect(ctx, left - 2, BLOCK_TOP - 2, w + 4, BLOCK_HEIGHT + 4, lr + 2, rr + 2);
      ctx.fillStyle = css(colours.primarySoftBg, 0.9 * highlight);
      ctx.fill();
    }
    roundedRect(ctx, left, BLOCK_TOP, w, BLOCK_HEIGHT, lr, rr);
    ctx.fillStyle = css(colours.primarySoftBg);
    ctx.fill();
    ctx.strokeStyle = css(mix(colours.primaryBorder, colours.primarySolid, highlight));
    ctx.lineWidth = 1 + 0.5 * highlight;
    if (joined.rightBordered[i]) {
      roundedRect(ctx, left + 0.5, BLOCK_TOP + 0.5, w - 1, BLOCK_HEIGHT - 1, lr, rr);
      ctx.stroke();
    } else {
      ctx.beginPath();
      ctx.moveTo(left + w, BLOCK_TOP + 0.5);
      ctx.lineTo(left + 0.5, BLOCK_TOP + 0.5);
      ctx.lineTo(left + 0.5, BLOCK_TOP + BLOCK_HEIGHT - 0.5);
      ctx.lineTo(left + w, BLOCK_TOP + BLOCK_HEIGHT - 0.5);
      ctx.stroke();
    }
    const cluster = clusters[i];
    if (cluster.members.length > 1) {
      const plan = shift && hover?.kind === "cluster" && hover.index === i ? model.plan(i) : null;
      ctx.fillStyle = css(colours.primarySoftColor);
      ctx.strokeStyle = css(colours.primarySoftColor);
      if (plan) {
        ctx.save();
        ctx.setLineDash([3, 3]);
        ctx.lineWidth = 1;
        for (const item of plan.slice(1)) {
          const bx = Math.round(x(item.newStartMs)) + 0.5;
          ctx.beginPath();
          ctx.moveTo(bx, BLOCK_TOP + 2);
          ctx.lineTo(bx, BLOCK_TOP + BLOCK_HEIGHT - 2);
          ctx.stroke();
        }
        ctx.setLineDash([]);
        ctx.lineWidth = 1.2;
        for (const item of plan) {
          const px = x(item.newStartMs);
          const pw = x(item.newEndMs) - px;
          if (pw >= 20) scissors(ctx, px + pw / 2, BLOCK_TOP + BLOCK_HEIGHT / 2);
        }
        ctx.restore();
      } else {
        ctx.font = `bold 11px ${CANVAS_FONT}`;
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText(String(cluster.members.length), left + w / 2, BLOCK_TOP + BLOCK_HEIGHT / 2);
      }
    }
  }

  if (layout.timer) {
    const left = x(layout.timer.startMs);
    const w = Math.max(1, x(layout.timer.endMs) - left);
    ctx.save();
    roundedRect(ctx, left, BLOCK_TOP, w, BLOCK_HEIGHT, BLOCK_RADIUS, BLOCK_RADIUS);
    ctx.fillStyle = css(colours.primarySoftBg);
    ctx.fill();
    ctx.clip();
    ctx.strokeStyle = css(colours.primaryBorder);
    ctx.lineWidth = 1;
    for (let hx = left - BLOCK_HEIGHT; hx < left + w; hx += 7) {
      ctx.beginPath();
      ctx.moveTo(hx, BLOCK_TOP + BLOCK_HEIGHT);
      ctx.lineTo(hx + BLOCK_HEIGHT, BLOCK_TOP);
      ctx.stroke();
    }
    ctx.restore();
    roundedRect(ctx, left + 0.5, BLOCK_TOP + 0.5, w - 1, BLOCK_HEIGHT - 1, BLOCK_RADIUS, BLOCK_RADIUS);
    ctx.strokeStyle = css(colours.primaryBorder);
    ctx.stroke();
  }

  ctx.restore();

  ctx.save();
  ctx.globalAlpha = content;
  ctx.fillStyle = css(colours.tertiaryText);
  ctx.font = `9px ${CANVAS_FONT}`;
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  for (const hour of layout.hours) {
    const hx = Math.min(width - 6, Math.max(6, x(hour)));
    ctx.fillText(String(new Date(hour).getHours()), hx, HOUR_LABEL_TOP);
  }
  ctx.restore();
}

/** What moves with the pointer and the clock, over the base: arrows, the typed entry, the ghost, the now line. */
export function drawOverlay(ctx: Ctx, model: TimelineModel, colours: TimelineColours, width: number): void {
  const layout = model.shown;
  if (width <= 0 || !layout.day) return;
  const x = (t: number) => model.x(t);
  const content = model.contentAlpha.value;
  const shift = model.shift;
  const hover = model.hover ?? model.fadingHover;
  const hoverAlpha = model.hoverAlpha.value;
  const { joined } = layout;

  ctx.save();
  // Only the block band is drawn here, well inside the bar's rounded corners in height.
  ctx.beginPath();
  ctx.rect(0, 0, width, BAR_HEIGHT);
  ctx.clip();
  ctx.globalAlpha = content;
  // Extension chevrons on the hovered single block while Shift is held, and the preview of the hovered zone.
  if (shift && hover && (hover.kind === "block" || hover.kind === "zone")) {
    const i = hover.index;
    const left = x(joined.snappedStarts[i]);
    const right = x(joined.snappedEnds[i]);
    const toLeft = model.extension(i, "left");
    const toRight = model.extension(i, "right");
    const narrow = right - left < 2 * EDGE_ZONE_PX;
    ctx.save();
    ctx.lineWidth = 1.5;
    const arrow = (side: "left" | "right", cx: number, cy: number) => {
      const hovered = hover.kind === "zone" && hover.side === side;
      ctx.strokeStyle = css(colours.primarySoftColor, hovered ? 1 : 0.55);
      chevron(ctx, cx, cy, side === "right");
    };
    if (narrow && toLeft && toRight) {
      arrow("right", (left + right) / 2, BLOCK_TOP + BLOCK_HEIGHT / 4);
      arrow("left", (left + right) / 2, BLOCK_TOP + (BLOCK_HEIGHT * 3) / 4);
    } else {
      if (toLeft) arrow("left", left + ARROW_INSET, BLOCK_TOP + BLOCK_HEIGHT / 2);
      if (toRight) arrow("right", right - ARROW_INSET, BLOCK_TOP + BLOCK_HEIGHT / 2);
    }
    if (hover.kind === "zone") {
      const from = hover.side === "left" ? hover.item.newStartMs : joined.snappedEnds[i];
      const to = hover.side === "left" ? joined.snappedStarts[i] : hover.item.newEndMs;
      const px = x(from);
      const grown = (x(to) - px) * hoverAlpha;
      const start = hover.side === "left" ? x(to) - grown : px;
      ctx.globalAlpha = content * hoverAlpha;
      roundedRect(ctx, start, BLOCK_TOP, Math.max(0, grown), BLOCK_HEIGHT, BLOCK_RADIUS, BLOCK_RADIUS);
      ctx.fillStyle = css(colours.primarySoftBg, 0.6);
      ctx.fill();
      ctx.setLineDash([4, 3]);
      ctx.lineWidth = 1;
      ctx.strokeStyle = css(colours.primaryBorder);
      ctx.stroke();
    }
    ctx.restore();
  }

  if (layout.typed && model.typedAlpha.value > 0) {
    const warn = model.typedWarning.value;
    const left = x(model.typedStart.value);
    const w = Math.max(1, x(model.typedEnd.value) - left);
    ctx.save();
    ctx.globalAlpha = content * model.typedAlpha.value;
    roundedRect(ctx, left, BLOCK_TOP, w, BLOCK_HEIGHT, BLOCK_RADIUS, BLOCK_RADIUS);
    ctx.fillStyle = css(mix(colours.secondarySoftBg, colours.warningSoftBg, warn));
    ctx.fill();
    ctx.setLineDash([4, 3]);
    ctx.lineWidth = 1;
    ctx.strokeStyle = css(mix(colours.secondaryBorder, colours.warningBorder, warn));
    ctx.stroke();
    ctx.setLineDash([]);
    if (w > width * 0.04) {
      const cx = left + w / 2;
      const cy = BLOCK_TOP + BLOCK_HEIGHT / 2;
      ctx.lineWidth = 1.5;
      ctx.strokeStyle = css(colours.secondarySoftColor, 1 - warn);
      plus(ctx, cx, cy, 5);
      ctx.strokeStyle = css(colours.warningSoftColor, warn);
      triangle(ctx, cx, cy, 6);
    }
    ctx.restore();
  }

  if (shift && hover?.kind === "gap" && model.pointer) {
    const at = Math.min(hover.interval.end, Math.max(hover.interval.start, xToTimeOf(model, model.pointer.x)));
    const a = x(hover.interval.start);
    const m = x(at);
    const b = x(hover.interval.end);
    ctx.save();
    ctx.globalAlpha = content * hoverAlpha;
    ctx.fillStyle = css(colours.primarySoftBg, 0.6);
    ctx.strokeStyle = css(colours.primaryBorder);
    ctx.setLineDash([4, 3]);
    ctx.lineWidth = 1;
    for (const [from, to] of [
      [a, m],
      [m, b],
    ]) {
      roundedRect(ctx, from, BLOCK_TOP, Math.max(0, to - from), BLOCK_HEIGHT, 0, 0);
      ctx.fill();
      ctx.stroke();
    }
    ctx.restore();
  }

  const ghost = model.ghostRange;
  if (ghost && model.ghostAlpha.value > 0) drawGhost(ctx, model, colours, ghost, width);
  ctx.restore();

  ctx.save();
  ctx.globalAlpha = content;
  if (layout.isToday) {
    const nx = x(layout.nowMs);
    ctx.strokeStyle = css(colours.secondaryText);
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    ctx.moveTo(nx, 0);
    ctx.lineTo(nx, BAR_HEIGHT);
    ctx.stroke();
  }
  ctx.restore();
}

function xToTimeOf(model: TimelineModel, px: number): number {
  const { range, width } = model.shown;
  return range.startMs + (Math.min(width, Math.max(0, px)) / (width || 1)) * (range.endMs - range.startMs);
}

function drawGhost(ctx: Ctx, model: TimelineModel, colours: TimelineColours, ghost: TimeRange, width: number): void {
  const x = (t: number) => model.x(t);
  ctx.save();
  ctx.globalAlpha = model.contentAlpha.value * model.ghostAlpha.value;
  const left = x(ghost.startMs);
  if (model.ghostIsLine || ghost.endMs === ghost.startMs) {
    ctx.fillStyle = css(colours.secondaryBorder);
    ctx.fillRect(left - 1, BLOCK_TOP, 2, BLOCK_HEIGHT);
    ctx.restore();
    return;
  }
  const w = Math.max(1, x(ghost.endMs) - left);
  const dragging = !!model.drag;
  roundedRect(ctx, left + 0.75, BLOCK_TOP + 0.75, w - 1.5, BLOCK_HEIGHT - 1.5, BLOCK_RADIUS, BLOCK_RADIUS);
  ctx.fillStyle = css(colours.secondarySoftBg);
  ctx.fill();
  if (!dragging) ctx.setLineDash([4, 3]);
  ctx.lineWidth = 1.5;
  ctx.strokeStyle = css(colours.secondaryBorder);
  ctx.stroke();
  ctx.setLineDash([]);
  if (!dragging && w > width * 0.04) {
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = css(colours.secondarySoftColor);
    plus(ctx, left + w / 2, BLOCK_TOP + BLOCK_HEIGHT / 2, 5);
  }
  ctx.restore();
}
