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
import { useEffect, useState } from "react";
import { saveConfig } from "../../api/commands";
import { useRateAndCurrency, useReadJiraConfig } from "../../hooks/use-jira-config";
import { userErrorText } from "../../shared/helpers";
import { CURRENCIES, DEFAULT_CURRENCY, RATE_SAVE_DELAY_MS, filterRateInput, parseRate } from "./settings-model";
import { SectionTitle } from "./section-parts";

export function ReportingSection() {
  const [rate, setRate] = useState("");
  const [currency, setCurrency] = useState<string>(DEFAULT_CURRENCY);
  const [error, setError] = useState<string | null>(null);
  const [changes, setChanges] = useState(0);
  const readConfig = useReadJiraConfig();

  // The fields take the values as read when the section opened, unless the user typed first.
  const stored = useRateAndCurrency();
  const [loaded, setLoaded] = useState(false);
  if (!loaded && stored.isFetchedAfterMount && stored.data) {
    setLoaded(true);
    if (changes === 0) {
      setRate(stored.data.hourlyRate === null ? "" : String(stored.data.hourlyRate));
      setCurrency(stored.data.currency || DEFAULT_CURRENCY);
    }
  }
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
      void readConfig()
        .then(({ baseUrl, email, apiToken }) => {
          if (!baseUrl || !email || !apiToken) return;
          return saveConfig(baseUrl, email, apiToken, value, currency);
        })
        .catch((err: unknown) => setError(userErrorText(err)));
    }, RATE_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [changes, rate, currency, readConfig]);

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
