import { JsonRepairError } from "./retry";

/**
 * A reply body's text as JSON. A body that is no JSON is the proxy's fault,
 * not the user's: the parser's own words stay in the error's detail for the
 * log. Kept apart from the HTTP client so a worker can read a large reply.
 */
export function parseReplyJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch (error) {
    const detail = error instanceof Error ? error.message : String(error);
    throw new JsonRepairError(`the proxy's reply is no JSON: ${detail}`, { key: "analysis.errors.unreadableReply", detail });
  }
}
