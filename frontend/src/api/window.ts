// The current window's own actions, through the framework's window plugin (the permission set
// grants exactly these to the application's pages). Showing and focusing go through the core's
// commands instead.
import { invoke } from "./bridge";

export const minimizeWindow = () => invoke<null>("plugin:window|minimize");
export const toggleMaximizeWindow = () => invoke<null>("plugin:window|toggle_maximize");
/** The core decides what closing does: the main window is hidden, not ended. */
export const closeWindow = () => invoke<null>("plugin:window|close");
