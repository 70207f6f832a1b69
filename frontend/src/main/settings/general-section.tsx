// The general settings: the day timeline, the time input style and the re-index interval.
import Box from "@mui/joy/Box";
import Divider from "@mui/joy/Divider";
import Option from "@mui/joy/Option";
import Radio from "@mui/joy/Radio";
import RadioGroup from "@mui/joy/RadioGroup";
import Select from "@mui/joy/Select";
import Stack from "@mui/joy/Stack";
import Typography from "@mui/joy/Typography";
import { useStoredValue } from "../../hooks/use-stored-value";
import {
  REINDEX_INTERVAL_KEY,
  REINDEX_INTERVAL_OPTIONS,
  SHOW_TIMELINE_KEY,
  TIME_INPUT_MODE_KEY,
  reindexShortcut,
  writeAnnounced,
} from "./settings-model";
import { SectionTitle, Block, ChoiceCard } from "./section-parts";

const Lines = () => (
  <Stack spacing={0.5} aria-hidden>
    {[80, 62, 70].map((w) => (
      <Box key={w} sx={{ height: 4, width: `${w}%`, borderRadius: 2, bgcolor: "neutral.300" }} />
    ))}
  </Stack>
);

function TimelineDrawing() {
  return (
    <Box aria-hidden sx={{ position: "relative", height: 16, mb: 0.5 }}>
      <Box sx={{ position: "absolute", top: 7, left: 0, right: 0, height: 2, bgcolor: "neutral.200" }} />
      {[0, 25, 50, 75, 100].map((at) => (
        <Box
          key={at}
          sx={{ position: "absolute", top: 4, left: `${at}%`, width: "1px", height: 8, bgcolor: "neutral.300" }}
        />
      ))}
      {[
        [8, 18],
        [32, 14],
        [60, 22],
      ].map(([left, width]) => (
        <Box
          key={left}
          sx={{
            position: "absolute",
            top: 2,
            left: `${left}%`,
            width: `${width}%`,
            height: 12,
            borderRadius: 3,
            bgcolor: "primary.400",
          }}
        />
      ))}
    </Box>
  );
}

/** A stored setting (`fallback` while unset) and its writer, which tells this window's views too. */
function useStoredSetting(key: string, fallback: string): [string, (value: string) => void] {
  return [useStoredValue(key) ?? fallback, (next) => writeAnnounced(key, next)];
}

export function GeneralSection() {
  const [timeline, setTimeline] = useStoredSetting(SHOW_TIMELINE_KEY, "true");
  const [inputMode, setInputMode] = useStoredSetting(TIME_INPUT_MODE_KEY, "endtime");
  const [interval, setInterval] = useStoredSetting(REINDEX_INTERVAL_KEY, "1h");
  return (
    <Box>
      <SectionTitle>General</SectionTitle>
      <Block title="Day timeline" text="Show or hide the visual day timeline above the entry rows.">
        <Box sx={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: 1.5 }}>
          <ChoiceCard label="Visible" selected={timeline !== "false"} onSelect={() => setTimeline("true")}>
            <TimelineDrawing />
            <Lines />
            <Typography level="body-sm">Visible</Typography>
          </ChoiceCard>
          <ChoiceCard label="Hidden" selected={timeline === "false"} onSelect={() => setTimeline("false")}>
            <Lines />
            <Typography level="body-sm">Hidden</Typography>
          </ChoiceCard>
        </Box>
      </Block>
      <Divider />
      <Block
        title="Time input style"
        text="When adding an entry, choose whether you prefer to set an end time or a duration."
      >
        <RadioGroup name="time-input-mode" value={inputMode} onChange={(e) => setInputMode(e.target.value)}>
          <Radio value="endtime" label="End time — pick when the work ended" />
          <Radio value="duration" label="Duration — enter the number of minutes" />
        </RadioGroup>
      </Block>
      <Divider />
      <Block
        title="Auto re-index interval"
        text="How often Jira issues are automatically re-indexed in the background."
      >
        <Select
          aria-label="Auto re-index interval"
          value={interval}
          onChange={(_, v) => v && setInterval(v)}
          sx={{ maxWidth: 240 }}
        >
          {REINDEX_INTERVAL_OPTIONS.map((o) => (
            <Option key={o.value} value={o.value}>
              {o.label}
            </Option>
          ))}
        </Select>
        <Typography level="body-xs" sx={{ mt: 1, color: "text.tertiary" }}>
          You can also re-index anytime by clicking the index icon in the sidebar or pressing{" "}
          <Box component="span" sx={{ fontFamily: "monospace", fontWeight: 700 }}>
            {reindexShortcut(navigator.userAgent)}
          </Box>
          .
        </Typography>
      </Block>
    </Box>
  );
}
