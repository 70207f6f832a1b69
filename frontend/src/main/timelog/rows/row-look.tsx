// The look of the Time Log's rows, set once for all of them: a row is plain elements with these
// classes (its frame, its fields, its buttons, its issue key), which costs a fraction of as many
// styled components when a long period draws many rows at once. Every colour, size and type
// level comes from the theme's own tokens.
import GlobalStyles from "@mui/joy/GlobalStyles";
import type { Theme, TypographySystem } from "@mui/joy/styles";
import { createContext, useContext, type ReactNode } from "react";
import { fieldFill } from "../../../theme/make-theme";

/** A type level of the theme as plain text: its font, size, weight, line height and colour. */
export const textLevel = (theme: Theme, level: keyof TypographySystem) => ({ margin: 0, ...theme.typography[level] });

/** One line cut short with an ellipsis. */
const oneLine = { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" } as const;

/** The width of a row's date, time and duration fields with the delete button. */
const ROW_FIELDS_PX = 382;
/** The least width a row's key and summary keep beside the fields before the fields wrap. */
const ROW_LEFT_BASIS_PX = 200;

type Tinted = { plainColor: string; plainHoverBg: string; plainActiveBg: string; plainDisabledColor: string };

const rowStyles = (theme: Theme) => {
  const p = theme.vars.palette;
  const secondary = (
    p as unknown as { secondary: { outlinedColor: string; outlinedBorder: string; outlinedHoverBg: string } }
  ).secondary;
  const ring = { outline: `2px solid ${p.focusVisible}`, outlineOffset: "2px" };
  // A borderless button of the row: transparent until hovered, a ring when reached by keyboard.
  const button = (c: Tinted) => ({
    color: c.plainColor,
    "&:hover": { background: c.plainHoverBg },
    "&:active": { background: c.plainActiveBg },
    "&:disabled": { color: c.plainDisabledColor, background: "transparent", cursor: "default" },
  });
  return {
    "@keyframes timelog-row-appear": { from: { opacity: 0 }, to: { opacity: 1 } },
    ".timelog-row[data-locked]": { opacity: 0.65 },
    ".timelog-row:hover .row-edit-pencil, .row-edit-pencil:focus-visible": { opacity: 1 },
    ".timelog-row-card": {
      background: p.background.surface,
      boxShadow: theme.vars.shadow.sm,
      borderRadius: theme.vars.radius.md,
      marginBottom: theme.spacing(1),
      padding: theme.spacing(0.75, 1.5),
      position: "relative",
      overflow: "hidden",
    },
    // Each row sits in a slot of its own in a long list: the last row is marked by the list.
    // The same inner edges as a card, so that a draft's fields stand in the worklogs' columns.
    ".timelog-row-list": {
      display: "flex",
      flexDirection: "column",
      padding: theme.spacing(0.75, 1.5),
      minHeight: 36,
      borderBottom: "1px solid",
      borderBottomColor: p.divider,
      "[data-last-row] > &": { borderBottom: "none" },
    },
    // In a narrow window the summary gives way first; when the left part would have less than
    // its basis (the whole key and a little summary), the fields go to a line of their own,
    // at the right as before. The basis is one width for every row, so all rows of a list
    // wrap at the same window width and their fields keep one set of columns.
    ".timelog-row-line": {
      display: "flex",
      flexWrap: "wrap",
      alignItems: "center",
      columnGap: theme.spacing(1.5),
      rowGap: theme.spacing(0.5),
    },
    ".timelog-row-line > :last-child": { marginLeft: "auto" },
    // What does not fit is cut off rather than drawn over the fields; the padding keeps room
    // for a focus ring.
    ".timelog-row-left": {
      display: "flex",
      alignItems: "center",
      gap: theme.spacing(1),
      flex: `1 1 ${ROW_LEFT_BASIS_PX}px`,
      minWidth: 0,
      overflow: "hidden",
      padding: 4,
      margin: -4,
    },
    ".timelog-row-summary": { ...textLevel(theme, "body-sm"), ...oneLine, minWidth: 0 },
    ".timelog-row-draft-text": { fontStyle: "italic", color: p.text.tertiary },
    ".timelog-row-comment": { ...textLevel(theme, "body-xs"), color: p.text.secondary, marginTop: theme.spacing(0.25) },
    // The comment is a button that opens its field: it reads as the text it is.
    ".timelog-comment-button": {
      display: "block",
      maxWidth: "100%",
      padding: 0,
      border: "none",
      background: "transparent",
      textAlign: "left",
      cursor: "text",
      ...oneLine,
      "&:hover": { color: p.text.primary },
      "&:focus-visible": ring,
      "&:disabled": { cursor: "default" },
    },
    ".timelog-field.timelog-comment-field": {
      width: "100%",
      marginTop: theme.spacing(0.5),
      textAlign: "left",
      fontVariantNumeric: "normal",
    },
    ".timelog-row-list .timelog-row-comment": { ...oneLine, color: p.text.tertiary, fontStyle: "italic", marginTop: 0 },
    // The worklog's fixed area, and the fields and buttons in it.
    ".timelog-row-fixed": {
      position: "relative",
      width: ROW_FIELDS_PX,
      height: 32,
      flexShrink: 0,
      display: "flex",
      alignItems: "center",
    },
    ".timelog-row-fields": {
      display: "flex",
      alignItems: "center",
      gap: theme.spacing(0.5),
      flexShrink: 0,
      transition: "opacity 150ms",
    },
    // A draft's fields take the worklog's fixed width, so both end their columns alike.
    ".timelog-row-list .timelog-row-fields": { minWidth: ROW_FIELDS_PX },
    ".timelog-row-fixed > .timelog-row-fields[aria-hidden='true']": { opacity: 0, visibility: "hidden" },
    ".timelog-row-slot": { width: 32, height: 32, display: "grid", placeItems: "center", position: "relative" },
    ".timelog-row-over": { position: "absolute", inset: 0, display: "grid", placeItems: "center" },
    ".timelog-row-confirm": {
      position: "absolute",
      inset: 0,
      display: "flex",
      alignItems: "center",
      justifyContent: "flex-end",
      gap: theme.spacing(1),
      animation: "timelog-row-appear 120ms ease both",
    },
    ".timelog-row-confirm[aria-hidden='true']": {
      pointerEvents: "none",
      opacity: 0,
      transition: "opacity 120ms",
      animation: "none",
    },
    ".timelog-row-confirm-text": textLevel(theme, "body-sm"),
    // The time fields: borderless, in the theme's field fill, their figures aligned.
    ".timelog-field": {
      ...fieldFill(theme),
      boxSizing: "border-box",
      height: 30,
      padding: theme.spacing(0, 1),
      fontFamily: theme.vars.fontFamily.body,
      fontSize: 12,
      color: p.text.primary,
      fontVariantNumeric: "tabular-nums",
      textAlign: "center",
      outline: "none",
      "&:focus": { boxShadow: `inset 0 0 0 1.5px ${p.focusVisible}` },
      "&:disabled": { opacity: 0.5 },
      "&::selection": { background: p.primary[500], color: "#ffffff" },
    },
    ".timelog-field-date": { width: 96, cursor: "pointer" },
    ".timelog-field-time": { width: 66 },
    ".timelog-field-duration": { width: 84, textAlign: "right", fontWeight: 700 },
    // The end field with the next-day mark inside it, at its right.
    ".timelog-field-marked": { position: "relative", display: "inline-flex" },
    ".timelog-field-marked[data-marked] > .timelog-field": { paddingRight: 18 },
    ".timelog-field-mark": {
      position: "absolute",
      right: 5,
      top: "50%",
      transform: "translateY(-50%)",
      display: "inline-flex",
      color: p.primary[500],
    },
    ".timelog-field-mark-icon": { display: "inline-flex" },
    ".timelog-field-dash": { color: p.text.tertiary, fontSize: 12 },
    ".timelog-sync-icon": { display: "inline-flex", flexShrink: 0, color: p.neutral[500] },
    ".timelog-sync-icon[data-failed]": { color: p.danger[500] },
    // The row's icon buttons.
    ".timelog-icon-button": {
      display: "inline-flex",
      alignItems: "center",
      justifyContent: "center",
      flexShrink: 0,
      width: 32,
      height: 32,
      padding: 0,
      border: "none",
      borderRadius: theme.vars.radius.md,
      background: "transparent",
      cursor: "pointer",
      transition: "background-color 150ms ease, color 150ms ease, opacity 120ms",
      ...button(p.neutral),
      "&:focus-visible": ring,
    },
    ".timelog-icon-button[data-danger]": button(p.danger),
    ".timelog-icon-button[data-hidden]": { opacity: 0 },
    ".row-edit-pencil": { width: 26, height: 26, opacity: 0 },
    // The issue key: its text in the secondary colour in an outline, a click starts its timer.
    ".timelog-key": {
      display: "inline-flex",
      alignItems: "center",
      flexShrink: 0,
      boxSizing: "border-box",
      minHeight: 20,
      padding: theme.spacing(0, 0.5),
      border: "1px solid",
      borderColor: secondary.outlinedBorder,
      borderRadius: theme.vars.radius.sm,
      background: "transparent",
      color: secondary.outlinedColor,
      fontFamily: theme.vars.fontFamily.body,
      fontSize: theme.vars.fontSize.xs,
      fontWeight: 600,
      lineHeight: 1.5,
      whiteSpace: "nowrap",
      cursor: "pointer",
      transition: "background-color 150ms ease",
      "&:hover": { background: secondary.outlinedHoverBg },
      "&:focus-visible": ring,
    },
  };
};

const Given = createContext(false);

/** The rows' look, set once for every list of rows inside (a period's day groups). */
export function RowLook({ children }: { children: ReactNode }) {
  return (
    <Given.Provider value>
      <GlobalStyles styles={rowStyles} />
      {children}
    </Given.Provider>
  );
}

/** The rows' look for one list, unless what surrounds it has set it already. */
export function ListRowLook() {
  return useContext(Given) ? null : <GlobalStyles styles={rowStyles} />;
}
