// The main window's update checks: automatic ones in the background, and the one the
// application menu asks for. The offer it finds is shown by UpdateSnackbar.
import { useCallback, useEffect, useRef, useState } from "react";
import { checkForUpdate, type UpdateOffer } from "../../api/updater";
import { useCoreEvent } from "../../hooks/use-core-event";
import { errorMessage } from "../../shared/helpers";
import { useToast } from "../../shared/components/toast";
import { AUTO_CHECK_UPDATES_EVENT, isAutoUpdateCheckEnabled } from "./auto-check";
import { installUpdateOnce, isUpdateInstalling, useUpdateInstalling } from "./installing";

export const FIRST_UPDATE_CHECK_DELAY_MS = 5_000;
/** 300 minutes between automatic checks. */
export const UPDATE_CHECK_INTERVAL_MS = 18_000_000;
/** The least time between the last check of any kind and an automatic one. */
export const UPDATE_CHECK_MIN_SPACING_MS = 300_000;

/** What the offer notice shows and does; useUpdateChecker answers it whole. */
export interface UpdateNoticeProps {
  offer: UpdateOffer | null;
  installing: boolean;
  onLater: () => void;
  onInstall: () => void;
}

/**
 * Checks 5 s after mounting and then every 300 minutes while automatic checks are on, and at
 * once when the application menu asks. Versions the user put off with "Later" are not offered
 * again by automatic checks until the next start; the menu's check offers them again.
 */
export function useUpdateChecker(): UpdateNoticeProps {
  const { showToast } = useToast();
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const installing = useUpdateInstalling();
  const dismissed = useRef(new Set<string>());
  const lastCheckAt = useRef(0);
  // Answers that arrive after the shell unmounted change nothing.
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    let enabled = isAutoUpdateCheckEnabled();
    const onFlag = (event: Event) => {
      enabled = (event as CustomEvent<unknown>).detail === true;
    };
    window.addEventListener(AUTO_CHECK_UPDATES_EVENT, onFlag);
    const tick = () => {
      if (!enabled) return;
      const now = Date.now();
      if (now - lastCheckAt.current < UPDATE_CHECK_MIN_SPACING_MS) return;
      lastCheckAt.current = now;
      checkForUpdate().then(
        (found) => {
          if (mounted.current && found && !dismissed.current.has(found.version)) setOffer(found);
        },
        (err: unknown) => console.error("[updater] check failed:", errorMessage(err)),
      );
    };
    const first = setTimeout(tick, FIRST_UPDATE_CHECK_DELAY_MS);
    const every = setInterval(tick, UPDATE_CHECK_INTERVAL_MS);
    return () => {
      clearTimeout(first);
      clearInterval(every);
      window.removeEventListener(AUTO_CHECK_UPDATES_EVENT, onFlag);
    };
  }, []);

  useCoreEvent("check-for-updates", () => {
    lastCheckAt.current = Date.now();
    checkForUpdate().then(
      (found) => {
        if (!mounted.current) return;
        if (found) {
          dismissed.current.delete(found.version);
          setOffer(found);
        } else {
          showToast("You're on the latest version", "success");
        }
      },
      (err: unknown) => {
        console.error("[updater] menu check failed:", errorMessage(err));
        if (mounted.current) showToast("Update check failed", "danger");
      },
    );
  });

  const onLater = useCallback(() => {
    if (!offer || isUpdateInstalling()) return;
    dismissed.current.add(offer.version);
    setOffer(null);
  }, [offer]);

  const onInstall = useCallback(() => {
    if (!offer || isUpdateInstalling()) return;
    showToast("Downloading update…", "neutral");
    installUpdateOnce(offer).catch((err: unknown) => {
      // The offer stays, so the user can try again.
      console.error("[updater] install failed:", errorMessage(err));
      if (mounted.current) showToast("Update failed — please retry from Settings", "danger");
    });
  }, [offer, showToast]);

  return { offer, installing, onLater, onInstall };
}
