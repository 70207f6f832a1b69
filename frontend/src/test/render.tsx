import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { ThemeRoot, type PageKind } from "../theme/theme-root";

/** Renders inside a page's theme root, as the pages do. */
export function renderInTheme(ui: ReactElement, page: PageKind = "popover") {
  return render(<ThemeRoot page={page}>{ui}</ThemeRoot>);
}
