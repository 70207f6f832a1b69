export { LoginScreen } from "./LoginScreen";
export { ProfileConfirmation } from "./ProfileConfirmation";
