export { LoginScreen } from "./login-screen";
export { ProfileConfirmation } from "./profile-confirmation";
