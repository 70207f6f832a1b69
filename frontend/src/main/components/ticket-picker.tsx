// The issue field: a searchable single choice over the picker's options, with favourite stars and
// the explicit live Jira search; in preview mode the chosen issue is drawn over an empty input.
import Autocomplete from "@mui/joy/Autocomplete";
import Box from "@mui/joy/Box";
import FormControl from "@mui/joy/FormControl";
import FormLabel from "@mui/joy/FormLabel";
import Typography from "@mui/joy/Typography";
import { useState, type MouseEvent } from "react";
import type { IssueRecord } from "../../shared/types";
import { renderTicketOption } from "./ticket-option";
import { isLiveSearchOption, ticketLabel, useTicketOptions } from "./use-ticket-options";

export interface TicketPickerProps {
  value: IssueRecord | null;
  onChange: (issue: IssueRecord) => void;
  label?: string;
  required?: boolean;
  autoFocus?: boolean;
  inline?: boolean;
  selectedValuePreview?: boolean;
}

const keepAll = (options: IssueRecord[]) => options;
const sameIssue = (a: IssueRecord, b: IssueRecord) => a.issueKey === b.issueKey;

export function TicketPicker({
  value,
  onChange,
  label = "Ticket",
  required = false,
  autoFocus = false,
  inline = false,
  selectedValuePreview = false,
}: TicketPickerProps) {
  // What the user typed: the search text, also while the input shows the chosen issue's label.
  const [text, setText] = useState("");
  const [editing, setEditing] = useState(false);
  const { options, groupBy, favoriteKeys, toggleFavorite, liveSearch } = useTicketOptions(text);
  const previewing = selectedValuePreview && value !== null && !editing;

  const startEditing = () => {
    setEditing(true);
    setText("");
  };

  const field = (
    <Autocomplete<IssueRecord, false, true, false>
      size="sm"
      placeholder="Type to search"
      autoFocus={autoFocus}
      required={required}
      disableClearable
      options={options}
      groupBy={groupBy}
      filterOptions={keepAll}
      isOptionEqualToValue={sameIssue}
      getOptionLabel={ticketLabel}
      getOptionDisabled={isLiveSearchOption}
      getOptionKey={(o) => o.issueKey}
      renderOption={(props, option) => renderTicketOption(props, option, { favoriteKeys, toggleFavorite, liveSearch })}
      noOptionsText={
        <Typography level="body-sm" sx={{ color: "text.tertiary", textAlign: "center", width: "100%" }}>
          No assigned issues
        </Typography>
      }
      // Joy's types want a value of the option type; null is its "nothing chosen".
      value={value as IssueRecord}
      {...(selectedValuePreview ? { inputValue: text } : {})}
      onInputChange={(_event, next, reason) => {
        if (reason === "input") {
          setText(next);
          if (selectedValuePreview) setEditing(true);
          return;
        }
        // The field's own changes: showing the chosen label, or clearing on blur.
        if (selectedValuePreview && value && next === ticketLabel(value)) return;
        setText(selectedValuePreview ? next : "");
      }}
      onChange={(_event, next) => {
        if (isLiveSearchOption(next)) {
          liveSearch.trigger();
          return;
        }
        setText("");
        setEditing(false);
        onChange(next);
      }}
      onFocus={selectedValuePreview ? startEditing : undefined}
      onBlur={() => {
        setEditing(false);
        setText("");
      }}
      sx={
        previewing
          ? {
              "& input": { color: "transparent", caretColor: "transparent", WebkitTextFillColor: "transparent" },
            }
          : undefined
      }
      slotProps={{ listbox: { sx: { maxHeight: 320 } } }}
    />
  );

  const picker = selectedValuePreview ? (
    <Box
      data-ticket-picker=""
      sx={{ position: "relative" }}
      onMouseDown={(event: MouseEvent) => {
        // The option list lives in a portal, and React hands its presses to this box too:
        // clearing the text there would take the pressed option away before its click.
        if (!event.currentTarget.contains(event.target as Node)) return;
        if (!(event.target as Element).closest("button")) startEditing();
      }}
    >
      {field}
      {previewing && value && (
        <Box
          data-ticket-preview=""
          aria-hidden
          sx={{
            position: "absolute",
            left: 12,
            right: 39,
            top: "50%",
            transform: "translateY(-50%)",
            pointerEvents: "none",
            overflow: "hidden",
            textOverflow: "ellipsis",
            whiteSpace: "nowrap",
            fontSize: "sm",
          }}
        >
          <Box component="span" sx={{ color: "text.secondary", fontWeight: 650 }}>
            {value.issueKey}
          </Box>
          {` · ${value.summary}`}
        </Box>
      )}
    </Box>
  ) : (
    field
  );

  if (inline) return picker;
  return (
    <FormControl required={required} size="sm">
      <FormLabel>{label}</FormLabel>
      {picker}
    </FormControl>
  );
}
