import { JsonRepairError } from "../proxy/retry";
import { MAX_REPAIR_CHARS } from "./answerLimits";
import { repairOffThread } from "./repairOffThread";

// Models do not always answer with bare JSON: fences around it, stray
// control characters, a cut-off end. The cheap ways come first; the repair,
// which costs far more than parsing, runs once at most and, on the window's
// thread, only on a text short enough for it.

export const UNPARSEABLE_ANSWER = "AIの応答を解析できませんでした。JSONの修復に失敗しました。";

function unparseable(detail: string): JsonRepairError {
  return new JsonRepairError(UNPARSEABLE_ANSWER, { key: "analysis.errors.unreadableAnswer", detail });
}

/** The text without code fences and control characters (tab and line breaks stay), trimmed. */
export function stripCodeFences(text: string): string {
  return text
    .replace(/^```(?:json)?\s*/gm, "")
    .replace(/\n?```[^\S\n]*$/gm, "")
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F]/g, "")
    .trim();
}

function tryParse(text: string): { value: unknown } | undefined {
  try {
    return { value: JSON.parse(text) as unknown };
  } catch {
    return undefined;
  }
}

/** jsonrepair's text of a text, or null when it cannot repair it. */
export type Repair = (text: string, signal?: AbortSignal) => Promise<string | null>;

/**
 * The answer as JSON: as it is, else without fences and control characters,
 * else that text repaired (in a worker of its own unless `repair` says
 * otherwise). A text past `repairLimit` characters that does not parse is
 * refused without a repair; a worker that repairs on its own thread passes
 * the answer's cap.
 */
export async function parseAiJson(
  text: string,
  signal?: AbortSignal,
  repair: Repair = repairOffThread,
  repairLimit = MAX_REPAIR_CHARS,
): Promise<unknown> {
  const plain = tryParse(text);
  if (plain) return plain.value;
  const cleaned = stripCodeFences(text);
  const clean = cleaned === text ? undefined : tryParse(cleaned);
  if (clean) return clean.value;
  if (cleaned.length > repairLimit) {
    throw unparseable(`${cleaned.length} characters that do not parse, more than the ${repairLimit} that are repaired`);
  }
  const repaired = await repair(cleaned, signal);
  const value = repaired === null ? undefined : tryParse(repaired);
  if (!value) throw unparseable("the repair gave no JSON");
  return value.value;
}
