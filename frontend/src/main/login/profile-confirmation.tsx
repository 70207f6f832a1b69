// The short profile form for a user whose provider sign-in left no profile row yet.
import Stack from "@mui/joy/Stack";
import Typography from "@mui/joy/Typography";
import { useCallback, useRef, useState } from "react";
import { createProfile } from "../../api/account";
import { useAuth } from "../../auth/auth-provider";
import { LoadingButton } from "../../shared/components/loading-button";
import { useFocusFirstEmpty } from "../../shared/first-focus";
import { userErrorText } from "../../shared/helpers";
import { Field, PhoneField } from "../components/connection/field";
import { Notices } from "../components/connection/notices";
import { INVALID_PHONE_MESSAGE, isValidPhone } from "../components/connection/rules";
import { MailIcon, PersonIcon } from "../components/icons";
import { LOGIN_NOTICE_MS } from "./login-screen";

const text = (value: unknown) => (typeof value === "string" ? value : "");

export function ProfileConfirmation({ onConfirmed }: { onConfirmed: () => void }) {
  const { user, setProfile, setNeedsProfileConfirmation } = useAuth();
  const meta = (user?.user_metadata ?? {}) as Record<string, unknown>;
  const [fullName, setFullName] = useState(text(meta.full_name) || text(meta.name));
  const [phone, setPhone] = useState(text(meta.phone));
  const [saving, setSaving] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);
  const phoneValid = isValidPhone(phone);
  // The name and phone may come filled in from the provider: the focus waits in the first empty one.
  const form = useRef<HTMLDivElement>(null);
  useFocusFirstEmpty(form, "shown");

  const confirm = async () => {
    if (!user) return;
    if (!phoneValid) return setErrorText(INVALID_PHONE_MESSAGE);
    setSaving(true);
    setErrorText(null);
    try {
      setProfile(await createProfile(user.id, fullName, phone));
      setNeedsProfileConfirmation(false);
      onConfirmed();
    } catch (err) {
      setErrorText(userErrorText(err));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Stack ref={form} spacing={1.5} sx={{ width: "100%", maxWidth: 400, px: 4, boxSizing: "border-box", mx: "auto" }}>
      <Typography level="h4" sx={{ textAlign: "center" }}>
        Complete your profile
      </Typography>
      <Typography level="body-sm" sx={{ textAlign: "center" }}>
        Confirm your details before continuing. Email is locked to your SSO account.
      </Typography>
      <Field
        label="Full name"
        icon={<PersonIcon size={14} />}
        placeholder="Your name"
        value={fullName}
        onValue={setFullName}
      />
      <Field label="Email" icon={<MailIcon size={14} />} value={user?.email ?? ""} onValue={() => undefined} disabled />
      <PhoneField value={phone} onValue={setPhone} />
      <LoadingButton
        data-main-action
        loading={saving}
        disabled={fullName === "" || !phoneValid}
        onClick={() => void confirm()}
      >
        Confirm &amp; Continue
      </LoadingButton>
      <Notices
        errorText={errorText}
        noticeText={null}
        onCloseError={useCallback(() => setErrorText(null), [])}
        onCloseNotice={() => undefined}
        hideAfterMs={LOGIN_NOTICE_MS}
      />
    </Stack>
  );
}
