import type { AnalysisResult } from "@/model/manual";
import examplesText from "./analysis-examples.txt?raw";
import languageText from "./analysis-language.txt?raw";
import mainText from "./analysis-main.txt?raw";
import reviewText from "./review.txt?raw";

// The two instruction texts of the video model. Each lives in a text file of
// its own, line for line as it is sent, with {{name}} slots; the files end
// in one line feed, which the prompt does not carry.

export const OUTPUT_LANGUAGE_NAMES: Readonly<Record<string, string>> = {
  ja: "Japanese",
  en: "English",
  zh: "Chinese",
  ko: "Korean",
  fr: "French",
  it: "Italian",
  de: "German",
  es: "Spanish",
  pt: "Portuguese",
};

// Two line feeds end one block's last line and make the empty line that opens the next.
const BLOCK_BREAK = "\n\n";

function asset(text: string): string {
  return text.endsWith("\n") ? text.slice(0, -1) : text;
}

// One pass, so a slot's value is never searched for further slots.
function fill(template: string, values: Record<string, string>): string {
  return asset(template).replace(/\{\{(\w+)\}\}/g, (slot, name: string) => values[name] ?? slot);
}

export function outputLanguageName(code: string | undefined): string {
  return OUTPUT_LANGUAGE_NAMES[code ?? "ja"] ?? "Japanese";
}

/** The worked examples block, opening with its two line feeds. */
export function buildAnalysisExamples(languageName: string): string {
  return BLOCK_BREAK + fill(examplesText, { language: languageName });
}

/** The analysis prompt; the transcript goes in exactly as given. */
export function buildAnalysisPrompt(transcript: string, outputLanguage?: string): string {
  const language = outputLanguageName(outputLanguage);
  return (
    fill(mainText, { transcript }) + BLOCK_BREAK + fill(languageText, { language }) + buildAnalysisExamples(language)
  );
}

/** The review prompt around the manual as normalisation made it, as indented JSON. */
export function buildReviewPrompt(manual: AnalysisResult, outputLanguage?: string): string {
  return fill(reviewText, { manual: JSON.stringify(manual, null, 2), language: outputLanguageName(outputLanguage) });
}
