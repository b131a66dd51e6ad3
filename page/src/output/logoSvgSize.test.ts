import { describe, expect, it } from "vitest";
import { svgLogoSize } from "./logoSvgSize";

const svg = (attributes: string, head = "") =>
  new TextEncoder().encode(`${head}<svg xmlns="http://www.w3.org/2000/svg" ${attributes}><rect width="10" height="10"/></svg>`);

describe("svgLogoSize", () => {
  it.each([
    ["a 190-byte drawing declaring 1417 x 180000", svg('width="1417" height="180000"'), { w: 11, h: 1417 }],
    ["a drawing declaring 180000 x 1417", svg("width='180000' height='1417'"), { w: 1417, h: 11 }],
    ["a small drawing keeps its size", svg('width="120" height="40"'), { w: 120, h: 40 }],
    ["millimetres", svg('width="100mm" height="50mm"'), { w: 378, h: 189 }],
    ["inches and points", svg('width="2in" height="72pt"'), { w: 192, h: 96 }],
    ["exponents", svg('width="1e4" height="1e3"'), { w: 1417, h: 142 }],
    ["only a viewBox fills the bound in its proportion", svg('viewBox="0 0 1417 180000"'), { w: 11, h: 1417 }],
    ["a width and a viewBox", svg('width="200" viewBox="0,0,4,1"'), { w: 200, h: 50 }],
    ["a height and a viewBox", svg('height="50" viewBox="0 0 4 1"'), { w: 200, h: 50 }],
    ["after a declaration, a comment and a doctype", svg('width="64" height="32"', '<?xml version="1.0"?>\n<!-- logo -->\n<!DOCTYPE svg>\n'), { w: 64, h: 32 }],
    ["percentages", svg('width="100%" height="100%"'), { w: 300, h: 150 }],
    ["an entity the web view would resolve", svg('width="&w;" height="&h;"', '<!DOCTYPE svg [<!ENTITY w "1417"><!ENTITY h "180000">]>'), { w: 300, h: 150 }],
    ["font-relative units", svg('width="9000em" height="9000em"'), { w: 300, h: 150 }],
    ["a number past any float", svg('width="1e400" height="1e400"'), { w: 300, h: 150 }],
    ["a zero height and a broken viewBox", svg('width="100" height="0" viewBox="0 0 0 0"'), { w: 300, h: 150 }],
    ["no size at all", svg(""), { w: 300, h: 150 }],
  ])("%s", (_case, bytes, size) => {
    expect(svgLogoSize(bytes, 1417)).toEqual(size);
  });
});
