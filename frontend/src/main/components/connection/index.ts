// The profile card, provider chooser and Jira connection forms that Settings and the wizard embed.
export { CreateConnectionForm } from "./CreateConnectionForm";
export { EditConnectionForm } from "./EditConnectionForm";
export { ProfileCard } from "./ProfileCard";
export { ProviderChooser } from "./ProviderChooser";
export { BackLink, ViewEditTransition } from "./ViewEditTransition";
export { INVALID_PHONE_MESSAGE, isValidPhone, guessSiteUrl, normaliseSiteUrl } from "./rules";
