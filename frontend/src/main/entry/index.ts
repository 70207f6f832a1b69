export { AddEntryPanel as default } from "./AddEntryPanel";
