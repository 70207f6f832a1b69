import { useSettingsInvalidation } from "../hooks/use-settings-invalidation";
import { PopoverContent } from "./PopoverContent";

/** The tray popover's page content. */
export function PopoverRoot() {
  useSettingsInvalidation("popover");
  return <PopoverContent />;
}
