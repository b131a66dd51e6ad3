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
