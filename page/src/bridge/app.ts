import { host } from "./host";
import { invokeFacility } from "./invoke";

export function getAppVersion(): Promise<string> {
  return invokeFacility<string>("plugin:app|version");
}

export function getAppName(): Promise<string> {
  return invokeFacility<string>("plugin:app|name");
}

/** The makers' privacy-policy page, a build setting of the host; empty outside the desktop app. */
export function privacyPolicyUrl(): string {
  return host()?.config?.privacyPolicyUrl ?? "";
}

/**
 * The cores the app may run on: the host's count, which knows a container's
 * or taskset's limit, else the web view's count of the machine's.
 */
export function usableCores(): number | undefined {
  return host()?.config?.usableCores ?? (typeof navigator === "undefined" ? undefined : navigator.hardwareConcurrency);
}
