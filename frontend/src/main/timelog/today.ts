// Today's local day for the Time Log's periods.
import dayjs from "dayjs";
import { useState } from "react";

export function useToday(): string {
  const [today] = useState(() => dayjs().format("YYYY-MM-DD"));
  return today;
}
