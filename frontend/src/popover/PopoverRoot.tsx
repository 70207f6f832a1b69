import { useConfigChangedInvalidation } from "../hooks/use-config-changed";
import { PopoverContent } from "./PopoverContent";

/** The tray popover's page content. */
export function PopoverRoot() {
  useConfigChangedInvalidation("popover");
  return <PopoverContent />;
}
