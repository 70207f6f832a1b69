// The profile card, provider chooser and Jira connection forms that Settings and the wizard embed.
export { CreateConnectionForm } from "./create-connection-form";
export { EditConnectionForm } from "./edit-connection-form";
export { ProfileCard } from "./profile-card";
export { ProviderChooser } from "./provider-chooser";
export { BackLink, ViewEditTransition } from "./view-edit-transition";
export { INVALID_PHONE_MESSAGE, isValidPhone, guessSiteUrl, normaliseSiteUrl } from "./rules";
