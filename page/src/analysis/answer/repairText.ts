import { jsonrepair } from "jsonrepair";

/** jsonrepair's text, or null when it cannot repair: the one repair the worker and the page both run. */
export function repairOrNull(text: string): string | null {
  try {
    return jsonrepair(text);
  } catch {
    return null;
  }
}
