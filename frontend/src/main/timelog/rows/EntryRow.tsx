// What a worklog row and a draft row share: the frame, the time fields and their writes, the
// busy rule and the delete confirmation. Each row passes in what differs: its look, its left part,
// its writes and notices, and (a worklog only) its context menu.
import Box from "@mui/joy/Box";
import IconButton from "@mui/joy/IconButton";
import Typography from "@mui/joy/Typography";
import { useRef, useState, type MouseEvent, type ReactNode } from "react";
import { ContextMenu, type ContextMenuItem } from "../../../shared/components/ContextMenu";
import { DatePopover } from "../../../shared/components/DatePopover";
import { LoadingButton } from "../../../shared/components/LoadingButton";
import { useToast } from "../../../shared/components/Toast";
import { userErrorText } from "../../../shared/helpers";
import type { EpochMs } from "../../../shared/types";
import { TrashIcon } from "../../components/icons";
import { formatDayText } from "../range";
import { BusyClock } from "./BusyClock";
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
}

const FADE = (ms: number, shown: boolean) => ({ opacity: shown ? 1 : 0, transition: `opacity ${ms}ms` });

/** The line that takes the fields' place while a removal is confirmed or runs. */
const ConfirmLine = ({ children }: { children: ReactNode }) => (
  <Box
    sx={{ position: "absolute", inset: 0, display: "flex", alignItems: "center", justifyContent: "flex-end", gap: 1 }}
  >
    {children}
  </Box>
);

const FRAME_SX = {
  card: {
    bgcolor: "background.surface",
    boxShadow: "sm",
    borderRadius: "md",
    mb: 1,
    px: 1.5,
    py: 0.75,
    position: "relative",
    overflow: "hidden",
  },
  // Each row sits in a slot of its own in a long list: the last row is marked by the list.
  list: {
    display: "flex",
    flexDirection: "column",
    py: 0.75,
    minHeight: 36,
    borderBottom: "1px solid",
    borderColor: "divider",
    "[data-last-row] > &": { borderBottom: "none" },
  },
} as const;

export function EntryRow(p: EntryRowProps) {
  const { showToast } = useToast();
  const { flash, flashSerial, showFlash } = useFlash();
  const card = p.look === "card";
  const [confirm, setConfirm] = useState<Confirm>("closed");
  const [dateOpen, setDateOpen] = useState(false);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const dateAnchor = useRef<HTMLDivElement>(null);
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
      <Box
        onBlur={fields.onGroupBlur}
        sx={{ position: "relative", width: 382, height: 32, flexShrink: 0, display: "flex", alignItems: "center" }}
      >
        <Box
          aria-hidden={confirming}
          sx={{
            display: "flex",
            alignItems: "center",
            gap: 0.5,
            ...FADE(150, !confirming),
            visibility: confirming ? "hidden" : "visible",
          }}
        >
          {timeFields}
          <Box sx={{ width: 32, height: 32, display: "grid", placeItems: "center", position: "relative" }}>
            <IconButton
              size="sm"
              variant="plain"
              color="neutral"
              aria-label="Delete entry"
              disabled={locked || busy || confirm === "removing"}
              onClick={openConfirm}
              sx={{ width: 32, height: 32, ...FADE(120, !showClock) }}
            >
              <TrashIcon size={16} />
            </IconButton>
            {showClock && !confirming && (
              <Box sx={{ position: "absolute", inset: 0, display: "grid", placeItems: "center" }}>
                <BusyClock size={29} />
              </Box>
            )}
          </Box>
        </Box>
        {confirm === "open" && (
          <ConfirmLine>
            <Typography level="body-sm">Confirm removing this log</Typography>
            {answers}
          </ConfirmLine>
        )}
        {confirm === "removing" && (
          <ConfirmLine>
            <Typography level="body-sm">Removing…</Typography>
            <BusyClock size={29} />
          </ConfirmLine>
        )}
      </Box>
    );
  };

  // The draft's fields: the confirmation takes the trash button's place.
  const listRight = () => (
    <Box sx={{ display: "flex", alignItems: "center", gap: 0.5, flexShrink: 0 }}>
      {timeFields}
      {confirm === "closed" && (
        <IconButton
          size="sm"
          variant="plain"
          color="danger"
          aria-label="Delete entry"
          disabled={busy}
          onClick={openConfirm}
        >
          <TrashIcon size={16} />
        </IconButton>
      )}
      {confirm === "open" && answers}
      {confirm === "removing" && <BusyClock size={24} />}
    </Box>
  );

  const menu = p.menu;
  return (
    <Box
      ref={rowRef}
      data-entry-id={p.id}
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
      sx={{ ...FRAME_SX[p.look], opacity: locked ? 0.65 : 1, "&:hover .row-edit-pencil": { opacity: 1 } }}
    >
      {card && <FlashBand flash={flash} serial={flashSerial} />}
      <Box sx={{ display: "flex", alignItems: "center", gap: 1.5 }}>
        <Box sx={{ display: "flex", alignItems: "center", gap: 1, flex: 1, minWidth: 0 }}>{p.left(state)}</Box>
        {card ? cardRight() : listRight()}
      </Box>
      {p.comment &&
        (card ? (
          <Typography level="body-xs" sx={{ color: "text.secondary", mt: 0.25 }}>
            {p.comment}
          </Typography>
        ) : (
          <Typography level="body-xs" noWrap sx={{ color: "text.tertiary", fontStyle: "italic" }}>
            {p.comment}
          </Typography>
        ))}
      <DatePopover
        open={dateOpen}
        value={fields.texts.date}
        anchorRef={dateAnchor}
        onClose={() => setDateOpen(false)}
        onChange={chooseDay}
      />
      {menu && menuAt && <ContextMenu position={menuAt} items={menu(state)} onClose={() => setMenuAt(null)} />}
    </Box>
  );
}
