import { jsonrepair } from "jsonrepair";
import { JsonRepairError } from "../proxy/retry";

// Models do not always answer with bare JSON: fences around it, stray
// control characters, a cut-off end. Each way is tried in turn.

export const UNPARSEABLE_ANSWER = "AIの応答を解析できませんでした。JSONの修復に失敗しました。";

/** The text without code fences and control characters (tab and line breaks stay), trimmed. */
export function stripCodeFences(text: string): string {
  return text
    .replace(/^```(?:json)?\s*/gm, "")
    .replace(/\n?```[^\S\n]*$/gm, "")
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F]/g, "")
    .trim();
}

function tryParse(produce: () => string): { value: unknown } | undefined {
  try {
    return { value: JSON.parse(produce()) as unknown };
  } catch {
    return undefined;
  }
}

/** The answer as JSON: as it is, else repaired, else without fences and repaired. */
export function parseAiJson(text: string): unknown {
  const parsed =
    tryParse(() => text) ?? tryParse(() => jsonrepair(text)) ?? tryParse(() => jsonrepair(stripCodeFences(text)));
  if (!parsed) throw new JsonRepairError(UNPARSEABLE_ANSWER, { key: "analysis.errors.unreadableAnswer" });
  return parsed.value;
}
