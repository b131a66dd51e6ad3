import { describe, expect, it } from "vitest";
import {
  fillTokens,
  formatDateByPattern,
  formatDocumentDate,
  getOutputLabels,
  pageNumberLabel,
  splitPageNumberPosition,
} from "./outputRules";

const JAN_5 = new Date(2025, 0, 5);

describe("output labels", () => {
  it.each([
    ["ja", "目的", "操作手順", "補足"],
    ["en", "Goal", "Steps", "Notes"],
    ["zh", "目的", "操作步骤", "备注"],
    ["ko", "목적", "조작 절차", "보충"],
    ["fr", "Objectif", "Étapes", "Notes"],
    ["it", "Obiettivo", "Passaggi", "Note"],
    ["de", "Ziel", "Schritte", "Hinweise"],
    ["es", "Objetivo", "Pasos", "Notas"],
    ["pt", "Objetivo", "Etapas", "Notas"],
    ["xx", "目的", "操作手順", "補足"],
    [undefined, "目的", "操作手順", "補足"],
  ])("%s", (language, goal, actions, notes) => {
    expect(getOutputLabels(language)).toEqual({ goal, actions, notes });
  });
});

describe("dates on 5 January 2025", () => {
  it.each([
    ["yyyy/mm/dd", "2025/01/05"],
    ["yyyy-mm-dd", "2025-01-05"],
    ["yyyy.mm.dd", "2025.01.05"],
    ["ja", "2025年1月5日"],
    ["long-en-mdy", "January 5, 2025"],
    ["long-en-dmy", "5 January 2025"],
    ["mm/dd/yyyy", "01/05/2025"],
    ["dd/mm/yyyy", "05/01/2025"],
    ["dd.mm.yyyy", "05.01.2025"],
    ["nonsense", "2025/01/05"],
  ])("pattern %s", (format, text) => {
    expect(formatDateByPattern(format, JAN_5)).toBe(text);
  });

  it.each([
    ["en", "January 5, 2025"],
    ["de", "5. Januar 2025"],
    ["pt", "5 de janeiro de 2025"],
    ["fr", "5 janvier 2025"],
    ["ko", "2025년 1월 5일"],
    ["zh", "2025年1月5日"],
    ["ja", "2025年1月5日"],
    [undefined, "2025年1月5日"],
  ])("auto in %s", (language, text) => {
    expect(formatDocumentDate("auto", language, JAN_5)).toBe(text);
  });
});

describe("fillTokens", () => {
  it.each([
    ["{title} - {date} - {title}", "Manual", "Manual - 2025/01/05 - Manual"],
    ["{title}", "costs $& and $1 and $$", "costs $& and $1 and $$"],
    ["[{title}]", "about {date}", "[about {date}]"],
    ["{Title} {DATE}", "x", "{Title} {DATE}"],
    ["{title}", "", ""],
  ])("%s with title %s", (text, title, filled) => {
    expect(fillTokens(text, { date: "2025/01/05", title })).toBe(filled);
  });
});

describe("page numbers", () => {
  const context = { enabled: true, format: "currentTotal", showCoverPage: true, includeCoverPage: false, totalPages: 12 };
  it.each([
    ["cover not counted, cover page", 1, context, undefined],
    ["cover not counted, first content page", 2, context, "1 / 11"],
    ["cover counted", 1, { ...context, includeCoverPage: true }, "1 / 12"],
    ["no cover", 1, { ...context, showCoverPage: false }, "1 / 12"],
    ["numbering off", 5, { ...context, enabled: false }, undefined],
    ["number only", 1, { ...context, showCoverPage: false, format: "current" }, "1"],
  ])("%s", (_, page, ctx, label) => {
    expect(pageNumberLabel(page, ctx)).toBe(label);
  });

  it("splits the position into its side and alignment", () => {
    expect(splitPageNumberPosition("top-right")).toEqual({ vertical: "top", align: "right" });
    expect(splitPageNumberPosition("bottom-left")).toEqual({ vertical: "bottom", align: "left" });
  });
});
