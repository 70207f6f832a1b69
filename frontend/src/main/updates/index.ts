export {
  AUTO_CHECK_UPDATES_EVENT,
  AUTO_CHECK_UPDATES_KEY,
  isAutoUpdateCheckEnabled,
  setAutoUpdateCheck,
} from "./auto-check";
export { installUpdateOnce, isUpdateInstalling, useUpdateInstalling } from "./installing";
export { UpdateSnackbar } from "./update-snackbar";
export {
  FIRST_UPDATE_CHECK_DELAY_MS,
  UPDATE_CHECK_INTERVAL_MS,
  UPDATE_CHECK_MIN_SPACING_MS,
  useUpdateChecker,
  type UpdateNoticeProps,
} from "./use-update-checker";
