import { invokeFacility } from "./invoke";

/** Ends the program and starts it again (after an installed update). */
export function relaunch(): Promise<void> {
  return invokeFacility("plugin:process|restart");
}
