export { TimeLog as default } from "./TimeLog";
