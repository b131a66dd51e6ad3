import type { TFunction } from "i18next";
import type { AnswerCut } from "@/model/answerCut";

/** Cuts the notice names one by one; past them only their number. */
const CUTS_NAMED = 8;

const sameText = (a: AnswerCut, b: AnswerCut) =>
  a.chapter === b.chapter && a.step === b.step && a.member === b.member && a.unit === b.unit;

function placeText(cut: AnswerCut, t: TFunction): string {
  if (cut.chapter === null) return t("projectNotice.answerCutTitle");
  if (cut.step === null) return t("projectNotice.answerCutChapter", { chapter: cut.chapter });
  return t("projectNotice.answerCutStep", { chapter: cut.chapter, step: cut.step });
}

/**
 * The notice's list of what was cut and where. One place's member is named
 * once, with its longest cut: a list of several over-long notes reads as
 * one, and a review answer that repeats a cut of the first answer adds none.
 */
export function answerCutsText(cuts: readonly AnswerCut[], t: TFunction): string {
  const merged: AnswerCut[] = [];
  for (const cut of cuts) {
    const index = merged.findIndex((other) => sameText(other, cut));
    if (index === -1) merged.push(cut);
    else if (cut.given > merged[index].given) merged[index] = cut;
  }
  const named = merged.slice(0, CUTS_NAMED).map((cut) =>
    t(cut.unit === "entries" ? "projectNotice.answerCutEntries" : "projectNotice.answerCutCharacters", {
      place: placeText(cut, t),
      member: t(`projectNotice.answerCutMember.${cut.member}`, { defaultValue: cut.member }),
      given: cut.given.toLocaleString("en-US"),
      kept: cut.kept.toLocaleString("en-US"),
    }),
  );
  if (merged.length > CUTS_NAMED) named.push(t("projectNotice.answerCutMore", { count: merged.length - CUTS_NAMED }));
  return named.join(t("projectNotice.listSeparator"));
}
