// The signed-in user's card: name, e-mail and phone, their editing, and the Log out button. A
// logout while changes wait to be sent says how many and lets the user wait, keep them for this
// account, or discard them.
import Avatar from "@mui/joy/Avatar";
import Box from "@mui/joy/Box";
import Button from "@mui/joy/Button";
import Divider from "@mui/joy/Divider";
import Modal from "@mui/joy/Modal";
import ModalDialog from "@mui/joy/ModalDialog";
import Stack from "@mui/joy/Stack";
import Typography from "@mui/joy/Typography";
import { useEffect, useRef, useState } from "react";
import { updateProfile } from "../../../api/account";
import { useAuth } from "../../../auth/auth-provider";
import { countUnsentChanges, discardUnsentChanges } from "../../../auth/work-owner";
import { LoadingButton } from "../../../shared/components/loading-button";
import { useToast } from "../../../shared/components/toast";
import { userErrorText } from "../../../shared/helpers";
import { MailIcon, PersonIcon, PhoneIcon } from "../icons";
import { Field, PhoneField } from "./field";
import { INVALID_PHONE_MESSAGE, isValidPhone } from "./rules";
import { BackLink, ViewEditTransition } from "./view-edit-transition";

/**
 * The phone to show and edit: the profile's, else the one typed at sign-up, which the account
 * keeps in the user's metadata until the profile is first saved.
 */
export function profilePhone(profile: { phone?: string | null } | null, user: { user_metadata?: unknown } | null) {
  if (profile?.phone) return profile.phone;
  const typed = (user?.user_metadata as Record<string, unknown> | undefined)?.phone;
  return typeof typed === "string" ? typed : "";
}

export const unsentText = (n: number) => (n === 1 ? "1 change has" : `${n} changes have`) + " not been sent yet.";

export function ProfileCard({ onEditingChange }: { onEditingChange?: (editing: boolean) => void }) {
  const { user, profile, setProfile, performLogout } = useAuth();
  const { showToast } = useToast();
  const [mode, setMode] = useState<"view" | "edit">("view");
  const [fullName, setFullName] = useState(profile?.full_name ?? "");
  const [phone, setPhone] = useState(profilePhone(profile, user));
  const [saving, setSaving] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);
  const [unsent, setUnsent] = useState<number | null>(null);
  // The edit view stays mounted, so autoFocus would fire once at the first render only: each
  // opening of edit mode moves the focus to the name itself.
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (mode === "edit") nameField.current?.focus();
  }, [mode]);

  // While viewing, a changed profile refreshes the edited fields.
  const [shownProfile, setShownProfile] = useState(profile);
  if (mode === "view" && shownProfile !== profile) {
    setShownProfile(profile);
    setFullName(profile?.full_name ?? "");
    setPhone(profilePhone(profile, user));
  }

  const name = profile?.full_name || user?.email?.split("@")[0] || "—";
  const email = user?.email || "—";
  const phoneValid = isValidPhone(phone);

  const leave = () => {
    setMode("view");
    onEditingChange?.(false);
  };
  const save = async () => {
    if (!user) return;
    if (!phoneValid) return showToast(INVALID_PHONE_MESSAGE, "danger");
    setSaving(true);
    try {
      setProfile(await updateProfile(user.id, { full_name: fullName, phone }));
      showToast("Profile updated.", "success");
      leave();
    } catch (err) {
      showToast(userErrorText(err), "danger");
    } finally {
      setSaving(false);
    }
  };
  const logout = async (choice: "ask" | "keep" | "discard") => {
    setLoggingOut(true);
    try {
      if (choice === "ask") {
        const n = await countUnsentChanges();
        if (n > 0) return setUnsent(n);
      }
      if (choice === "discard") await discardUnsentChanges();
      setUnsent(null);
      await performLogout();
    } catch (err) {
      showToast(userErrorText(err), "danger");
    } finally {
      setLoggingOut(false);
    }
  };

  const picture = (size: number) => (
    <Avatar src={profile?.avatar_url ?? undefined} sx={{ width: size, height: size }}>
      {name.charAt(0).toUpperCase()}
    </Avatar>
  );
  const who = (size: number) => (
    <Box sx={{ display: "flex", alignItems: "center", gap: 1.5, minWidth: 0 }}>
      {picture(size)}
      <Box sx={{ minWidth: 0 }}>
        <Typography level="title-md" noWrap>
          {name}
        </Typography>
        <Typography level="body-sm" noWrap>
          {email}
        </Typography>
      </Box>
    </Box>
  );

  const view = (
    <Stack spacing={1.5}>
      <Typography level="title-lg">Profile</Typography>
      <Box sx={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 1 }}>
        {who(56)}
        <Button
          size="sm"
          variant="outlined"
          onClick={() => {
            setFullName(profile?.full_name ?? "");
            setPhone(profilePhone(profile, user));
            setMode("edit");
            onEditingChange?.(true);
          }}
        >
          Edit
        </Button>
      </Box>
      <Divider />
      <Typography level="body-sm" startDecorator={<MailIcon size={14} />} sx={{ userSelect: "text" }}>
        {email}
      </Typography>
      <Typography level="body-sm" startDecorator={<PhoneIcon size={14} />}>
        {profilePhone(profile, user) || "—"}
      </Typography>
      <Divider />
      <LoadingButton variant="outlined" color="danger" loading={loggingOut} onClick={() => void logout("ask")}>
        Log out
      </LoadingButton>
      <Typography level="body-xs">Signing out clears all local data. Any running timer will be saved first.</Typography>
    </Stack>
  );

  const edit = (
    <Stack spacing={1.5}>
      <Box sx={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
        <Typography level="title-lg">Edit Profile</Typography>
        <BackLink label="Back to profile" onClick={leave} />
      </Box>
      {who(48)}
      <Divider />
      <Field
        label="Full name"
        icon={<PersonIcon size={14} />}
        value={fullName}
        onValue={setFullName}
        slotProps={{ input: { ref: nameField } }}
      />
      <Field label="Email" icon={<MailIcon size={14} />} value={user?.email ?? ""} onValue={() => undefined} disabled />
      <PhoneField value={phone} onValue={setPhone} />
      <Stack direction="row" spacing={1}>
        <LoadingButton loading={saving} disabled={!phoneValid} onClick={() => void save()}>
          Save changes
        </LoadingButton>
        <Button variant="plain" color="neutral" onClick={leave}>
          Cancel
        </Button>
      </Stack>
    </Stack>
  );

  return (
    <>
      <ViewEditTransition activeView={mode} views={{ view, edit }} />
      <Modal open={unsent !== null} onClose={() => setUnsent(null)}>
        <ModalDialog role="alertdialog" aria-labelledby="unsent-title" sx={{ maxWidth: 380 }}>
          <Typography id="unsent-title" level="title-md">
            {unsent !== null && unsentText(unsent)}
          </Typography>
          <Typography level="body-sm">
            Wait until they reach Jira and the account backend, keep them on this computer for {email}, or discard them.
          </Typography>
          <Stack spacing={1}>
            <Button onClick={() => setUnsent(null)}>Wait for them</Button>
            <LoadingButton variant="outlined" loading={loggingOut} onClick={() => void logout("keep")}>
              Log out and keep them
            </LoadingButton>
            <LoadingButton variant="plain" color="danger" loading={loggingOut} onClick={() => void logout("discard")}>
              Discard them and log out
            </LoadingButton>
          </Stack>
        </ModalDialog>
      </Modal>
    </>
  );
}
