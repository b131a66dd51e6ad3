import { invokeFacility } from "./invoke";

/** Opens a web, mail or phone address with the user's default program. */
export function openUrl(url: string): Promise<void> {
  return invokeFacility("plugin:opener|open_url", { url });
}
