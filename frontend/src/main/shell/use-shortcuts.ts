// Ctrl/Cmd shortcuts of the main window, caught wherever the focus is.
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef } from "react";
import { markWorklogRangeForceFresh } from "../../api/commands";
import { QK } from "../../hooks/query-keys";
import { useToast } from "../../shared/components/toast";
import type { ViewId } from "./views";

export interface ShortcutActions {
  view: ViewId;
  setView: (view: ViewId) => void;
  reindex: () => void;
  openNewEntry: () => void;
}

export function useShortcuts(actions: ShortcutActions): void {
  const client = useQueryClient();
  const { showToast } = useToast();
  const latest = useRef(actions);
  useEffect(() => {
    latest.current = actions;
  });

  useEffect(() => {
    const refresh = async () => {
      showToast("Refreshing worklogs…", "neutral");
      try {
        markWorklogRangeForceFresh();
        await client.invalidateQueries({ queryKey: QK.allWorklogRanges, refetchType: "none" });
        // Every range refetches, observed or not; one that fails makes the refresh a failure.
        await client.refetchQueries({ queryKey: QK.allWorklogRanges, type: "all" }, { throwOnError: true });
        showToast("Worklogs refreshed", "success");
      } catch {
        showToast("Refresh failed", "danger");
      }
    };
    const onKey = (e: KeyboardEvent) => {
      if (!(e.metaKey || e.ctrlKey)) return;
      const a = latest.current;
      let act: (() => void) | null = null;
      if (e.key === ",") act = () => a.setView("settings");
      else if (e.key === "r") act = () => void refresh();
      else if (e.key === "i") act = a.reindex;
      else if (e.key === "n" && a.view !== "settings" && a.view !== "calendar") act = a.openNewEntry;
      if (!act) return;
      e.preventDefault();
      e.stopPropagation();
      act();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [client, showToast]);
}
