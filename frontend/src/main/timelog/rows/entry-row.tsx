// What a worklog row and a draft row share: the frame, the time fields and their writes, the
// busy rule and the delete confirmation. Each row passes in what differs: its look, its left part,
// its writes and notices, and (a worklog only) its context menu.
import { useRef, useState, type MouseEvent, type ReactNode } from "react";
import { ContextMenu, type ContextMenuItem } from "../../../shared/components/context-menu";
import { DatePopover } from "../../../shared/components/date-popover";
import { LoadingButton } from "../../../shared/components/loading-button";
import { useToast } from "../../../shared/components/toast";
import { userErrorText } from "../../../shared/helpers";
import type { EpochMs } from "../../../shared/types";
import { TrashIcon } from "../../components/icons";
import { formatDayText } from "../range";
import { BusyClock } from "./busy-clock";
import type { Stored } from "./fields";
import { FlashBand, TimeFields, type Flash } from "./parts";
import { useFlash } from "./use-flash";
import { useRowFields } from "./use-row-fields";
import { shakeRow, useRowFocus } from "./use-row-focus";

export type Confirm = "closed" | "open" | "removing";

/**
 * A worklog is a card: it flashes after a write, its fields sit in a fixed area that fades for
 * the delete confirmation, and focus leaving that area commits them. A draft is a list row with a
 * divider: no flash, the confirmation takes the trash button's place, and the whole row is the
 * group of fields.
 */
export type RowLook = "card" | "list";

/** What the row's own parts (the left part, the menu) are told of the shared state. */
export interface RowState {
  busy: boolean;
  confirm: Confirm;
  showFlash: (kind: Exclude<Flash, "none">) => void;
  openConfirm: () => void;
}

export interface EntryRowProps {
  id: string;
  look: RowLook;
  stored: Stored;
  /** A write of this entry started elsewhere (the timeline) is in flight. */
  externalPending?: boolean;
  locked?: boolean;
  isSelected?: boolean;
  clickPulse?: number;
  onFocusChange?: (id: string, focused: boolean) => void;
  /** Writes a new start (null: unchanged) and duration. */
  write: (values: { startedAtMs: EpochMs | null; durationSec: number }) => Promise<unknown>;
  remove: () => Promise<unknown>;
  /** The notice of a saved edit ("Time log updated"). */
  savedText: string;
  /** A write whose outcome the row's hook has told already (kept offline) adds no notice. */
  quiet?: () => boolean;
  left: (row: RowState) => ReactNode;
  menu?: (row: RowState) => ContextMenuItem[];
  comment: string | null;
  /** The line under the row in the comment's place, when the row lets it be changed. */
  commentLine?: (row: RowState) => ReactNode;
}

/**
 * The line that takes the fields' place while a removal is confirmed or runs: it comes in once
 * what it replaces has faded (`delayMs`), and fades out itself when `leaving`.
 */
const ConfirmLine = ({
  children,
  delayMs,
  leaving = false,
}: {
  children: ReactNode;
  delayMs: number;
  leaving?: boolean;
}) => (
  <div className="timelog-row-confirm" aria-hidden={leaving || undefined} style={{ animationDelay: `${delayMs}ms` }}>
    {children}
  </div>
);

export function EntryRow(p: EntryRowProps) {
  const { showToast } = useToast();
  const { flash, flashSerial, showFlash } = useFlash();
  const card = p.look === "card";
  const [confirm, setConfirm] = useState<Confirm>("closed");
  const [dateOpen, setDateOpen] = useState(false);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const dateAnchor = useRef<HTMLInputElement>(null);
  const locked = p.locked ?? false;
  const { rowRef, durationRef, onFieldFocus, onFieldBlur } = useRowFocus({
    id: p.id,
    isSelected: p.isSelected ?? false,
    clickPulse: p.clickPulse ?? 0,
    onFocusChange: p.onFocusChange,
    shake: card ? shakeRow : undefined,
  });
  const flashed = (kind: Exclude<Flash, "none">) => card && showFlash(kind);
  const told = () => p.quiet?.() ?? false;

  const fields = useRowFields({
    stored: p.stored,
    externalBusy: p.externalPending ?? false,
    save: p.write,
    onSaved: () => {
      flashed("success");
      if (!told()) showToast(p.savedText, "success");
    },
    onMoved: (next) => {
      flashed("success");
      if (!told()) showToast(`Moved to ${formatDayText(new Date(next))}`, "success");
    },
    onFailed: (reason) => {
      flashed("error");
      showToast(`Update failed: ${reason}`, "warning");
    },
  });
  const { busy } = fields;

  const chooseDay = (day: string) => {
    setDateOpen(false);
    fields.moveToDay(day, (startedAtMs, durationSec) => p.write({ startedAtMs, durationSec }));
  };

  const openConfirm = () => {
    fields.restore();
    setConfirm("open");
  };
  const confirmDelete = () => {
    setConfirm("removing");
    p.remove().catch((err: unknown) => {
      // The row stays: the removal display gives way to the fields again.
      setConfirm("closed");
      flashed("error");
      showToast(`Delete failed: ${userErrorText(err)}`, "warning");
    });
  };

  const state: RowState = { busy, confirm, showFlash, openConfirm };
  const confirming = confirm !== "closed";
  const timeFields = (
    <TimeFields
      texts={fields.texts}
      disabled={busy || locked}
      durationRef={durationRef}
      dateRef={dateAnchor}
      onType={fields.onType}
      onKeyDown={fields.onFieldKeyDown}
      onFieldFocus={onFieldFocus}
      onFieldBlur={onFieldBlur}
      onDateClick={() => !busy && !locked && setDateOpen((o) => !o)}
    />
  );
  const answers = (
    <>
      <LoadingButton size="sm" variant="solid" color="danger" onClick={confirmDelete}>
        Yes
      </LoadingButton>
      <LoadingButton size="sm" variant="plain" color="neutral" onClick={() => setConfirm("closed")}>
        No
      </LoadingButton>
    </>
  );

  // The worklog's fixed area: the confirmation is laid over the faded fields.
  const cardRight = () => {
    const showClock = busy || confirm === "removing";
    return (
      <div className="timelog-row-fixed" onBlur={fields.onGroupBlur}>
        <div className="timelog-row-fields" aria-hidden={confirming}>
          {timeFields}
          <div className="timelog-row-slot">
            <button
              type="button"
              className="timelog-icon-button"
              aria-label="Delete entry"
              data-hidden={showClock || undefined}
              disabled={locked || busy || confirm === "removing"}
              onClick={openConfirm}
            >
              <TrashIcon size={16} />
            </button>
            {showClock && !confirming && (
              <span className="timelog-row-over">
                <BusyClock size={29} />
              </span>
            )}
          </div>
        </div>
        {confirming && (
          <ConfirmLine delayMs={150} leaving={confirm === "removing"}>
            <span className="timelog-row-confirm-text">Confirm removing this log</span>
            {answers}
          </ConfirmLine>
        )}
        {confirm === "removing" && (
          <ConfirmLine delayMs={120}>
            <span className="timelog-row-confirm-text">Removing…</span>
            <BusyClock size={29} />
          </ConfirmLine>
        )}
      </div>
    );
  };

  // The draft's fields: the confirmation takes the trash button's place.
  const listRight = () => (
    <div className="timelog-row-fields">
      {timeFields}
      {confirm === "closed" && (
        <button
          type="button"
          className="timelog-icon-button"
          data-danger=""
          aria-label="Delete entry"
          disabled={busy}
          onClick={openConfirm}
        >
          <TrashIcon size={16} />
        </button>
      )}
      {confirm === "open" && answers}
      {confirm === "removing" && <BusyClock size={24} />}
    </div>
  );

  const menu = p.menu;
  return (
    <div
      ref={rowRef}
      className={`timelog-row timelog-row-${p.look}`}
      data-entry-id={p.id}
      data-locked={locked || undefined}
      data-flash={card ? flash : undefined}
      onBlur={card ? undefined : fields.onGroupBlur}
      onContextMenu={
        menu
          ? (e: MouseEvent) => {
              e.preventDefault();
              setMenuAt({ x: e.clientX, y: e.clientY });
            }
          : undefined
      }
    >
      {card && <FlashBand flash={flash} serial={flashSerial} />}
      <div className="timelog-row-line">
        <div className="timelog-row-left">{p.left(state)}</div>
        {card ? cardRight() : listRight()}
      </div>
      {p.commentLine ? p.commentLine(state) : p.comment && <p className="timelog-row-comment">{p.comment}</p>}
      {dateOpen && (
        <DatePopover
          open
          value={fields.texts.date}
          anchorRef={dateAnchor}
          onClose={() => setDateOpen(false)}
          onChange={chooseDay}
        />
      )}
      {menu && menuAt && <ContextMenu position={menuAt} items={menu(state)} onClose={() => setMenuAt(null)} />}
    </div>
  );
}
