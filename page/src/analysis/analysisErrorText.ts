import { errorText } from "@/services/errorText";
import { i18n } from "@/i18n";
import { JsonRepairError } from "./proxy/retry";

/**
 * What the user reads when a run fails. An answer refused for a known fault
 * reads the catalogue's message in the interface language; what lay under
 * it (a parser's own words, the sizes) goes to the log only.
 */
export function analysisErrorText(error: unknown): string {
  if (error instanceof JsonRepairError && error.fault) {
    console.error("[analysis] the AI's answer was refused:", JSON.stringify(error.message));
    return i18n.t(error.fault.key, error.fault.values);
  }
  return errorText(error);
}
