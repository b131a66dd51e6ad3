import { invoke } from "./invoke";

/** Opens a web, mail or phone address with the user's default program. */
export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}
