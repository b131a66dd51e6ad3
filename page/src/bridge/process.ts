import { invoke } from "./invoke";

/** Ends the program and starts it again (after an installed update). */
export function relaunch(): Promise<void> {
  return invoke("plugin:process|restart");
}
