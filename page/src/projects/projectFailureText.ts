import { i18n } from "@/i18n";
import { errorText } from "@/services/errorText";
import { ProjectFileError } from "./savedReaders";

/**
 * What a failed project flow shows: a refusal the catalogue words, in the
 * interface language; any other failure (the host's text, a reader's
 * detail) as it came.
 */
export function projectFailureText(failure: unknown): string {
  if (failure instanceof ProjectFileError && failure.messageKey) return i18n.t(failure.messageKey);
  return errorText(failure);
}
