import { getAppVersion as hostAppVersion } from "@/bridge";

/** The version of the running build as the host states it; rejects with the shell's error string. */
export function getAppVersion(): Promise<string> {
  return hostAppVersion();
}
