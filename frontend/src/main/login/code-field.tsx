// The six-digit code field: keeps only the digits typed, at most six; Enter submits.
import Input from "@mui/joy/Input";

export const codeDigits = (text: string) => text.replace(/\D/g, "").slice(0, 6);

export function CodeField({
  value,
  onValue,
  onEnter,
}: {
  value: string;
  onValue: (code: string) => void;
  onEnter: () => void;
}) {
  return (
    <Input
      size="sm"
      value={value}
      placeholder="123456"
      onChange={(e) => onValue(codeDigits(e.target.value))}
      onKeyDown={(e) => {
        if (e.key === "Enter") onEnter();
      }}
      slotProps={{
        input: {
          "aria-label": "Verification code",
          inputMode: "numeric",
          autoComplete: "one-time-code",
          style: {
            textAlign: "center",
            letterSpacing: "0.4em",
            fontVariantNumeric: "tabular-nums",
            paddingTop: 8,
            paddingBottom: 8,
          },
        },
      }}
      sx={{ width: "100%", maxWidth: 240 }}
    />
  );
}
