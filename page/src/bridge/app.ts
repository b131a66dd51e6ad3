import { host } from "./host";
import { invoke } from "./invoke";

export function getAppVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export function getAppName(): Promise<string> {
  return invoke<string>("plugin:app|name");
}

/** The makers' privacy-policy page, a build setting of the host; empty outside the desktop app. */
export function privacyPolicyUrl(): string {
  return host()?.config?.privacyPolicyUrl ?? "";
}
