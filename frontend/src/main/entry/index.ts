export { AddEntryPanel as default } from "./add-entry-panel";
