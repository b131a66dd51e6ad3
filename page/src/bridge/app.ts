import { invoke } from "./invoke";

export function getAppVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export function getAppName(): Promise<string> {
  return invoke<string>("plugin:app|name");
}
