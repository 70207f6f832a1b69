// The reporting settings: the hourly rate and its currency.
import Alert from "@mui/joy/Alert";
import Box from "@mui/joy/Box";
import FormControl from "@mui/joy/FormControl";
import FormHelperText from "@mui/joy/FormHelperText";
import FormLabel from "@mui/joy/FormLabel";
import Input from "@mui/joy/Input";
import Option from "@mui/joy/Option";
import Select from "@mui/joy/Select";
import Stack from "@mui/joy/Stack";
import Typography from "@mui/joy/Typography";
import { useEffect, useRef, useState } from "react";
import { getConfig, saveConfig } from "../../api/commands";
import { userErrorText } from "../../shared/helpers";
import { CURRENCIES, DEFAULT_CURRENCY, RATE_SAVE_DELAY_MS, filterRateInput, parseRate } from "./settings-model";
import { SectionTitle } from "./section-parts";

export function ReportingSection() {
  const [rate, setRate] = useState("");
  const [currency, setCurrency] = useState<string>(DEFAULT_CURRENCY);
  const [error, setError] = useState<string | null>(null);
  const [changes, setChanges] = useState(0);
  const typed = useRef(false);

  useEffect(() => {
    let live = true;
    getConfig().then(
      (config) => {
        if (!live) return;
        // What the user typed before the stored values arrived stays.
        if (typed.current) return;
        setRate(config.hourlyRate == null ? "" : String(config.hourlyRate));
        setCurrency(config.currency || DEFAULT_CURRENCY);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  // Autosave 500 ms after the user's last change; loading the stored values is no change.
  useEffect(() => {
    if (changes === 0) return;
    const timer = setTimeout(() => {
      setError(null);
      const value = parseRate(rate);
      if (value !== null && (!Number.isFinite(value) || value < 0)) {
        setError("Hourly rate must be a non-negative number");
        return;
      }
      // The connection is read right before writing and carried unchanged, so an edit made
      // meanwhile is kept; the view keeps none of it.
      void getConfig()
        .then(({ baseUrl, email, apiToken }) => {
          if (!baseUrl || !email || !apiToken) return;
          return saveConfig(baseUrl, email, apiToken, value, currency);
        })
        .catch((err: unknown) => setError(userErrorText(err)));
    }, RATE_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [changes, rate, currency]);

  return (
    <Box>
      <SectionTitle>Reporting</SectionTitle>
      <Typography level="body-sm" sx={{ color: "text.secondary", mb: 2 }}>
        Set your hourly rate to see total earnings on the Reports tab. Earnings stay hidden behind a click-to-reveal eye
        icon — useful when working in openspaces.
      </Typography>
      <Stack spacing={2}>
        <FormControl>
          <FormLabel>Hourly rate</FormLabel>
          <Input
            value={rate}
            placeholder="e.g. 1500"
            slotProps={{ input: { inputMode: "decimal" } }}
            onChange={(e) => {
              typed.current = true;
              setRate(filterRateInput(e.target.value));
              setChanges((n) => n + 1);
            }}
          />
          <FormHelperText>Leave empty to disable the earnings card entirely.</FormHelperText>
        </FormControl>
        <FormControl>
          <FormLabel>Currency</FormLabel>
          <Select
            aria-label="Currency"
            value={currency}
            onChange={(_, v) => {
              if (!v) return;
              typed.current = true;
              setCurrency(v);
              setChanges((n) => n + 1);
            }}
          >
            {CURRENCIES.map((c) => (
              <Option key={c.value} value={c.value}>
                {c.label}
              </Option>
            ))}
          </Select>
        </FormControl>
        {error && (
          <Alert color="danger" variant="soft">
            {error}
          </Alert>
        )}
      </Stack>
    </Box>
  );
}
