import "../shared/build-info";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createWindowQueryClient } from "../hooks/query-client";
import { PopoverPage } from "./popover-page";

const queryClient = createWindowQueryClient("popover");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <PopoverPage client={queryClient} />
  </StrictMode>,
);
