import { APP_NAME, APP_VERSION } from "@/model/constants";
import { UNTITLED } from "./outputRules";

/** The author, creator and producer every document names: this application, never a library. */
export const DOCUMENT_CREATOR = `${APP_NAME} ${APP_VERSION}`;

/** The document's title property: the manual title, or "Untitled" as on the cover. */
export function documentTitle(title: string): string {
  return title || UNTITLED;
}
