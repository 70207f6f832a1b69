import { useSettingsInvalidation } from "../hooks/use-settings-invalidation";
import { PopoverContent } from "./popover-content";

/** The tray popover's page content. */
export function PopoverRoot() {
  useSettingsInvalidation("popover");
  return <PopoverContent />;
}
