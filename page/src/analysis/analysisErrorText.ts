import { isUnreachable } from "@/bridge";
import { errorText } from "@/services/errorText";
import { i18n } from "@/i18n";
import { JsonRepairError } from "./proxy/retry";

/** What the user reads when a run fails, and the technical words shown below it, if any. */
export interface AnalysisFailure {
  message: string;
  detail: string | null;
}

/**
 * What the user reads when a run fails. An answer refused for a known fault
 * reads the catalogue's message in the interface language; what lay under
 * it (a parser's own words, the sizes) goes to the log only. A service that
 * could not be reached reads the catalogue's advice, with the connection's
 * own words below it for whoever helps.
 */
export function analysisFailure(error: unknown): AnalysisFailure {
  if (error instanceof JsonRepairError && error.fault) {
    console.error("[analysis] the AI's answer was refused:", JSON.stringify(error.message));
    return { message: i18n.t(error.fault.key, error.fault.values), detail: null };
  }
  const text = errorText(error);
  if (isUnreachable(error)) {
    return { message: i18n.t("analysis.errors.serviceUnreachable"), detail: text };
  }
  return { message: text, detail: null };
}
