// The application's version as the framework reports it. Asked for anew by every component that
// mounts it (the About dialog's content mounts on each opening); nothing is kept between them.
import { useQuery } from "@tanstack/react-query";
import { getAppVersion } from "../api/updater";

export const useAppVersion = () =>
  useQuery({ queryKey: ["app-version"], queryFn: getAppVersion, staleTime: 0, gcTime: 0, retry: false });
