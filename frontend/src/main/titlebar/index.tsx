// The title bar as the shell and the setup wizard place it: its code loads apart from the page's
// first script, and its 32 px stay reserved until it has arrived.
import Box from "@mui/joy/Box";
import { lazy, Suspense } from "react";
import type { TitleBarProps } from "./title-bar";

const LazyTitleBar = lazy(() => import("./title-bar"));

export function TitleBar(props: TitleBarProps) {
  return (
    <Suspense fallback={<Box sx={{ height: 32, flexShrink: 0 }} />}>
      <LazyTitleBar {...props} />
    </Suspense>
  );
}
