// A labelled small text field with an icon at its start, as every account and connection form uses.
import Box from "@mui/joy/Box";
import FormControl from "@mui/joy/FormControl";
import FormHelperText from "@mui/joy/FormHelperText";
import FormLabel from "@mui/joy/FormLabel";
import Input, { type InputProps } from "@mui/joy/Input";
import type { ReactNode } from "react";
import { LockIcon, MailIcon, PhoneIcon } from "../icons";
import { EMAIL_PLACEHOLDER, INVALID_PHONE_MESSAGE, isValidPhone } from "./rules";

export interface FieldProps extends Omit<InputProps, "onChange" | "startDecorator"> {
  label: string;
  icon: ReactNode;
  value: string;
  onValue: (value: string) => void;
  /** Shown under the field (the field shows its error state with it when `invalid`). */
  helper?: ReactNode;
  invalid?: boolean;
  /** Content at the right end of the label's line. */
  labelEnd?: ReactNode;
}

export function Field({ label, icon, value, onValue, helper, invalid, labelEnd, slotProps, ...rest }: FieldProps) {
  return (
    <FormControl error={invalid} sx={{ width: "100%" }}>
      <Box sx={{ display: "flex", justifyContent: "space-between", alignItems: "baseline" }}>
        <FormLabel>{label}</FormLabel>
        {labelEnd}
      </Box>
      <Input
        size="sm"
        value={value}
        onChange={(e) => onValue(e.target.value)}
        startDecorator={icon}
        slotProps={{ ...slotProps, input: { style: { paddingTop: 8, paddingBottom: 8 }, ...slotProps?.input } }}
        {...rest}
      />
      {helper && <FormHelperText>{helper}</FormHelperText>}
    </FormControl>
  );
}

type PresetProps = Omit<FieldProps, "icon">;

export const EmailField = (props: PresetProps) => (
  <Field icon={<MailIcon size={14} />} type="email" placeholder={EMAIL_PLACEHOLDER} {...props} />
);

export const PasswordField = (props: PresetProps) => (
  <Field icon={<LockIcon size={14} />} type="password" placeholder="••••••••" {...props} />
);

/** The phone field: while the number breaks the phone rule it shows its error state and the rule. */
export function PhoneField(props: Omit<PresetProps, "label">) {
  const broken = !isValidPhone(props.value);
  return (
    <Field
      label="Phone number"
      icon={<PhoneIcon size={14} />}
      type="tel"
      placeholder="+1 555 000 0000"
      invalid={broken}
      helper={broken ? INVALID_PHONE_MESSAGE : undefined}
      {...props}
    />
  );
}
