export { TimeLog as default } from "./time-log";
