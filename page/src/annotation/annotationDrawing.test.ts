import { describe, expect, it } from "vitest";
import { isOnImage } from "./annotationDrawing";
import {
  type Annotation,
  createArrowAnnotation,
  createBlurAnnotation,
  createCalloutAnnotation,
  createRectAnnotation,
  createTextAnnotation,
} from "@/model/annotation";

describe("isOnImage on a 200 x 100 image", () => {
  it.each([
    ["a rect inside", createRectAnnotation(10, 10, 50, 50), true],
    ["a rect wholly left of it", createRectAnnotation(-60, 10, 40, 40), false],
    ["a rect drawn leftwards from outside into it", createRectAnnotation(210, 10, -20, 20), true],
    ["a blur just below its bottom edge", createBlurAnnotation(10, 100, 50, 30), false],
    ["a blur drawn upwards from below into it", createBlurAnnotation(10, 130, 50, -40), true],
    ["an arrow from outside to a tip inside", createArrowAnnotation(-50, 50, 50, 50), true],
    ["an arrow wholly to the right", createArrowAnnotation(250, 50, 300, 60), false],
    ["a callout whose disc reaches in from the right", createCalloutAnnotation(210, 50, 1), true],
    ["a callout wholly to the right", createCalloutAnnotation(240, 50, 1), false],
    ["a text inside", createTextAnnotation(10, 10, "Save"), true],
    ["a text above it", createTextAnnotation(10, -60, "Save", "#FF0000", 20), false],
  ] as [string, Annotation, boolean][])("%s: %s", (_case, annotation, shown) => {
    expect(isOnImage(annotation, 200, 100)).toBe(shown);
  });
});
