// Whether the view a component sits in is on screen. The main window keeps every view mounted;
// a hidden one keeps its state but need not follow data it does not show: the shared query hooks
// stop following their answers while their view is hidden and catch up when it shows again. A
// component outside any view (the popover, a test) is always active.
import { createContext, useContext } from "react";

export const ViewActiveContext = createContext(true);

export const useViewActive = (): boolean => useContext(ViewActiveContext);
