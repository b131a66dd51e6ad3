// The step image renderer in the real web view: the pixels of each
// annotation type, crop and blur on small pictures made in the page, and the
// editing canvas painting each type as the renderer exports it. The editor's
// modules run from a bundle of the page's sources loaded into the app window.

import assert from "node:assert/strict";
import { before, describe, test } from "node:test";
import { appWithHarness } from "./lib/pageHarness.mjs";

const harness = appWithHarness("src/test/imageEditorHarness.tsx", "__qvImageEditor");
const page = (...args) => harness.page(...args);

const near = (actual, expected, tolerance = 3, where = "") =>
  assert.ok(
    actual.slice(0, 3).every((value, i) => Math.abs(value - expected[i]) <= tolerance),
    `colour ${actual} ${where} is not near ${expected}`,
  );

const RED = [255, 0, 0];
const WHITE = [255, 255, 255];
const GRAY = [128, 128, 128];
const BLACK = [0, 0, 0];

describe("rendered step images", () => {
  // Each case: the fixture, the annotations, and colours expected at points of the output.
  const cases = [
    {
      name: "rect: a 3 px outline with rounded corners",
      fixture: [200, 120, "white"],
      annotations: [{ id: "a", type: "rect", x: 20, y: 20, width: 60, height: 40, color: "#FF0000" }],
      expect: [[[20, 40], RED], [[50, 40], WHITE], [[80, 40], RED], [[20, 20], WHITE]],
    },
    {
      name: "rect with negative sizes: drawn from (50, 70) to (100, 100)",
      fixture: [200, 120, "white"],
      annotations: [{ id: "a", type: "rect", x: 100, y: 100, width: -50, height: -30, color: "#FF0000" }],
      expect: [[[50, 85], RED], [[100, 85], RED], [[75, 70], RED], [[125, 85], WHITE], [[75, 115], WHITE]],
    },
    {
      name: "highlight: the colour at 30 % over the picture",
      fixture: [200, 120, "white"],
      annotations: [{ id: "a", type: "highlight", x: 10, y: 10, width: 50, height: 50, color: "#FFCC00" }],
      expect: [[[30, 30], [255, 240, 179]], [[70, 30], WHITE]],
    },
    {
      name: "callout: a 16 px disc with a 2 px white ring",
      fixture: [200, 120, "gray"],
      annotations: [{ id: "a", type: "callout", x: 100, y: 60, number: 12, color: "#FF0000" }],
      expect: [[[100, 74], RED], [[100, 76], WHITE], [[100, 80], GRAY], [[86, 60], RED]],
    },
    {
      name: "arrow: shaft and a 14 px head",
      fixture: [200, 120, "white"],
      annotations: [{ id: "a", type: "arrow", x: 20, y: 100, endX: 180, endY: 100, color: "#FF0000" }],
      expect: [[[100, 100], RED], [[100, 105], WHITE], [[174, 103], RED], [[174, 97], RED]],
    },
    {
      name: "text with a background: a square box 2 px around two lines 1.2 sizes apart",
      fixture: [200, 120, "white"],
      annotations: [
        { id: "a", type: "text", x: 50, y: 30, text: "A\nBB", color: "#FF0000", fontSize: 20, fontFamily: "sans-serif", backgroundColor: "#000000" },
      ],
      expect: [[[48, 28], BLACK], [[47, 50], WHITE], [[48, 79], BLACK], [[48, 81], WHITE]],
    },
    {
      name: "text with an empty background: no box",
      fixture: [200, 120, "white"],
      annotations: [{ id: "a", type: "text", x: 50, y: 30, text: "A", color: "#FF0000", fontSize: 20, fontFamily: "sans-serif", backgroundColor: "" }],
      expect: [[[48, 28], WHITE], [[48, 40], WHITE]],
    },
    {
      name: "a rect listed before a blur is still painted over it",
      fixture: [200, 120, "checker"],
      annotations: [
        { id: "a", type: "rect", x: 40, y: 20, width: 80, height: 60, color: "#FF0000" },
        { id: "b", type: "blur", x: 30, y: 10, width: 100, height: 80 },
      ],
      expect: [[[40, 50], RED]],
    },
  ];

  for (const { name, fixture, annotations, expect } of cases) {
    test(name, async () => {
      const colours = await page(
        `const [fixture, annotations, points] = args;
         const image = h.fixtureImage(...fixture);
         return h.probe(await h.drawAnnotations(image, annotations), points);`,
        fixture,
        annotations,
        expect.map(([point]) => point),
      );
      expect.forEach(([point, colour], i) => near(colours[i], colour, 24, `at ${point}`));
    });
  }

  test("blur: the region is pixelated from the screenshot and hides it, the rest stays", async () => {
    const result = await page(`
      const image = h.fixtureImage(256, 128, "checker");
      const out = await h.pixelsOf(await h.drawAnnotations(image, [{ id: "b", type: "blur", x: 64, y: 32, width: 128, height: 64 }]));
      const lum = (x, y) => out.data[(y * out.width + x) * 4];
      const inside = [];
      for (let y = 48; y < 80; y += 3) for (let x = 80; x < 176; x += 3) inside.push(lum(x, y));
      const mean = inside.reduce((a, b) => a + b, 0) / inside.length;
      const spread = Math.sqrt(inside.reduce((a, b) => a + (b - mean) ** 2, 0) / inside.length);
      const tiny = await h.drawAnnotations(image, [{ id: "t", type: "blur", x: 10, y: 10, width: 0.5, height: 40 }]);
      const tinyPixels = await h.pixelsOf(tiny);
      const source = await h.pixelsOf(image);
      return { spread, outside: [lum(4, 4), lum(12, 4)], tinyUnchanged: tinyPixels.data.every((v, i) => v === source.data[i]) };
    `);
    assert.ok(result.spread < 12, `the blurred middle still shows the pattern (spread ${result.spread})`);
    assert.deepEqual(result.outside, [0, 255]);
    assert.equal(result.tinyUnchanged, true, "a blur under one pixel wide changed the picture");
  });

  test("blur: the 16 px blocks melt into one another in the middle of a region", async () => {
    const steps = await page(`
      // Towards a region's edges the blurred copy fades and the blocks show through: the middle
      // of one this large is a blur's width from them.
      const image = h.fixtureImage(256, 256, "columns");
      const out = await h.pixelsOf(await h.drawAnnotations(image, [{ id: "b", type: "blur", x: 0, y: 0, width: 256, height: 256 }]));
      const red = (x) => out.data[(128 * out.width + x) * 4];
      let largest = 0;
      for (let x = 96; x < 160; x++) largest = Math.max(largest, Math.abs(red(x + 1) - red(x)));
      return largest;
    `);
    // Hard blocks over this gradient would jump by 16 at every block edge.
    assert.ok(steps < 8, `a jump of ${steps} between neighbouring pixels`);
  });

  test("crop: edges rounded half up, under a pixel ignored, annotations after the crop", async () => {
    const result = await page(`
      const image = h.fixtureImage(1915, 20, "columns");
      const cropped = await h.pixelsOf(await h.applyCropRect(image, { x: 0.1, y: 0, width: 0.5, height: 1 }));
      const thin = await h.applyCropRect(image, { x: 0.2, y: 0, width: 0.0001, height: 1 });
      const rendered = await h.pixelsOf(await h.renderStepImage(image, [{ id: "a", type: "highlight", x: 0, y: 0, width: 2, height: 20, color: "#000000" }], { x: 0.5, y: 0, width: 0.25, height: 1 }));
      return { width: cropped.width, first: cropped.data.slice(0, 2), thinIsInput: thin === image, renderedWidth: rendered.width, renderedFirst: rendered.data.slice(0, 3), renderedThird: rendered.data.slice(8, 10) };
    `);
    assert.equal(result.width, 958);
    assert.deepEqual(result.first, [192, 0]);
    assert.equal(result.thinIsInput, true);
    assert.equal(result.renderedWidth, 479);
    // Column 958 (958 & 255 = 190, 958 >> 8 = 3) under the highlight's 30 % black, then column 960 bare.
    near(result.renderedFirst, [133, 2, 0], 2);
    assert.deepEqual(result.renderedThird, [192, 3]);
  });

  test("the documents' picture, made from bytes in one pass, is the cut-out with the annotations drawn on it", async () => {
    const result = await page(`
      const image = h.fixtureImage(300, 200, "checker");
      const png = h.dataUrlBytes(image);
      // The crop runs past the right edge, so part of the cut-out is transparent.
      const crop = { x: 0.5, y: 0.25, width: 0.75, height: 0.5 };
      const annotations = [
        { id: "b", type: "blur", x: 10, y: 10, width: 80, height: 60 },
        // Past the cut-out's right and bottom edges.
        { id: "e", type: "blur", x: 190, y: 70, width: 60, height: 60 },
        { id: "r", type: "rect", x: 50, y: 20, width: 100, height: 50, color: "#FF0000" },
        { id: "h", type: "highlight", x: 120, y: 40, width: 80, height: 40, color: "#FFCC00" },
      ];
      const twoPasses = await h.pixelsOf(await h.drawAnnotations(await h.applyCropRect(image, crop), annotations));
      const onePass = await h.pixelsOf(await h.renderStepImage(image, annotations, crop));
      const bytes = await h.renderStepImageBytes(png, annotations, crop);
      const fromBytes = await h.pixelsOf(h.bytesUrl(bytes));
      const largestGap = (a, b) => a.data.reduce((most, v, i) => Math.max(most, Math.abs(v - b.data[i])), 0);
      const outside = [{ id: "o", type: "rect", x: 400, y: 300, width: 10, height: 10, color: "#FF0000" }];
      return {
        sizes: [twoPasses, onePass, fromBytes].map((p) => [p.width, p.height]),
        gaps: [largestGap(twoPasses, onePass), largestGap(twoPasses, fromBytes)],
        png: Array.from(bytes.slice(1, 4)),
        plainIsInput: (await h.renderStepImageBytes(png)) === png,
        nothingShownIsInput: (await h.renderStepImageBytes(png, outside)) === png,
        thinCropIsInput: (await h.renderStepImageBytes(png, [], { x: 0.2, y: 0, width: 0.001, height: 1 })) === png,
      };
    `);
    assert.deepEqual(result.sizes, [[225, 100], [225, 100], [225, 100]]);
    assert.deepEqual(result.gaps, [0, 0]);
    assert.deepEqual(result.png, [0x50, 0x4e, 0x47]);
    assert.equal(result.plainIsInput, true, "a plain screenshot was encoded again");
    assert.equal(result.nothingShownIsInput, true, "annotations off the picture changed it");
    assert.equal(result.thinCropIsInput, true, "a crop under a pixel changed the picture");
  });

  test("a full-size step picture drawn in the picture worker is the window's, byte for byte", async () => {
    const result = await page(`
      const image = h.fixtureImage(1920, 1080, "columns");
      const png = h.dataUrlBytes(image);
      const every = [
        { id: "b", type: "blur", x: 100, y: 100, width: 300, height: 200 },
        { id: "h", type: "highlight", x: 500, y: 150, width: 400, height: 120, color: "#FFCC00" },
        { id: "r", type: "rect", x: 480, y: 130, width: 440, height: 160, color: "#FF0000", strokeWidth: 6 },
        { id: "t", type: "text", x: 900, y: 500, text: "Click Save\\nthen OK", color: "#FFFFFF", fontSize: 28, fontFamily: "sans-serif", backgroundColor: "#202020" },
        { id: "c", type: "callout", x: 1500, y: 300, number: 3, color: "#FF0000" },
        { id: "a", type: "arrow", x: 1200, y: 900, endX: 1450, endY: 700, color: "#00AA00", strokeWidth: 4 },
      ];
      const cases = {
        "every type": [every, null],
        // Past the right and bottom edges: a part stays transparent.
        "every type, cropped past the edges": [every, { x: 0.6, y: 0.5, width: 0.6, height: 0.6 }],
        // Its measured width ends left of the picture; a guessed one would reach into it.
        "a short text just left of the picture": [[{ id: "t", type: "text", x: -25, y: 100, text: "iii", color: "#FF0000", fontSize: 20, fontFamily: "sans-serif" }], null],
      };
      const out = {};
      for (const [name, [annotations, crop]] of Object.entries(cases)) {
        const inWorker = await h.drawInPictureWorker(png, annotations, crop);
        const onWindow = await h.drawStepPicture(png, annotations, crop);
        const same = inWorker === null || onWindow === null ? inWorker === onWindow : inWorker.length === onWindow.length && inWorker.every((v, i) => v === onWindow[i]);
        // The documents' picture is drawn to be read back; the one the window shows beside the step is drawn for
        // the screen. Their pixels are the same.
        const shown = await h.renderStepImage(image, annotations, crop);
        const [a, b] = inWorker === null ? [null, null] : [await h.pixelsOf(shown), await h.pixelsOf(h.bytesUrl(inWorker))];
        const asShown = inWorker === null ? shown === image : a.width === b.width && a.height === b.height && a.data.every((v, i) => v === b.data[i]);
        // The PNG header's colour type: 2 without alpha, 6 with it.
        out[name] = { same, asShown, colourType: inWorker && inWorker[25] };
      }
      return out;
    `);
    assert.deepEqual(result, {
      "every type": { same: true, asShown: true, colourType: 2 },
      "every type, cropped past the edges": { same: true, asShown: true, colourType: 6 },
      "a short text just left of the picture": { same: true, asShown: true, colourType: null },
    });
  });

  test("a thumbnail drawn at its shown size off the window's thread looks like the full picture shrunk", async () => {
    const result = await page(`
      const image = h.fixtureImage(1280, 720, "columns");
      const cases = [
        { annotations: [], crop: undefined },
        {
          annotations: [
            { id: "r", type: "rect", x: 100, y: 80, width: 400, height: 200, color: "#FF0000", strokeWidth: 12 },
            { id: "h", type: "highlight", x: 600, y: 300, width: 300, height: 200, color: "#FFCC00" },
            { id: "b", type: "blur", x: 40, y: 400, width: 320, height: 160 },
          ],
          crop: { x: 0.1, y: 0.2, width: 0.75, height: 0.7 },
        },
      ];
      // The page draws them itself when the worker cannot, and says so; that would pass unseen otherwise.
      const warnings = [];
      const warn = console.warn;
      console.warn = (...parts) => warnings.push(parts.map(String).join(" "));
      const out = [];
      try {
        for (const { annotations, crop } of cases) {
          const shrunk = await h.pixelsOf(await h.shrinkToCover(await h.renderStepImage(image, annotations, crop), h.THUMBNAIL_BOX));
          const blob = await h.drawThumbnailOffThread(h.dataUrlBytes(image), annotations, crop, h.THUMBNAIL_BOX);
          const drawn = await h.pixelsOf(URL.createObjectURL(blob));
          let sum = 0;
          for (let i = 0; i < drawn.data.length; i++) sum += Math.abs(drawn.data[i] - shrunk.data[i]);
          out.push({ type: blob.type, size: [drawn.width, drawn.height], shrunkSize: [shrunk.width, shrunk.height], meanGap: sum / drawn.data.length });
        }
      } finally {
        console.warn = warn;
      }
      return { out, warnings };
    `);
    assert.deepEqual(result.warnings, [], "the thumbnails were drawn on the page, not in their worker");
    for (const { type, size, shrunkSize, meanGap } of result.out) {
      assert.equal(type, "image/png");
      assert.deepEqual(size, shrunkSize);
      // The blur's blocks and the outline's edges are drawn at the small size, so they differ a
      // little; a lost annotation or a wrong crop is several levels on average.
      assert.ok(meanGap < 1, `the thumbnail is ${meanGap.toFixed(1)} levels away from the shrunk picture on average`);
    }
    assert.deepEqual(result.out.map((r) => r.size), [[320, 180], [343, 180]]);
  });
});

/**
 * A page function: the mounted canvas's pixels once it shows the picture
 * fitted to `width` and has stopped changing, or null.
 */
const settledCanvas = `async (width) => {
  let shown = null;
  for (let i = 0; i < 100 && !shown; i++) {
    await new Promise((r) => setTimeout(r, 50));
    const pixels = h.canvasPixels();
    // Ready once the stage is fitted and the picture is on it.
    if (pixels && pixels.width === width && pixels.data[3] === 255) shown = pixels;
  }
  // The fit and the picture may land in more than one frame: taken only once
  // two readings a moment apart are the same.
  const same = (a, b) => a && b && a.width === b.width && a.data.every((v, i) => v === b.data[i]);
  for (let i = 0; i < 50; i++) {
    await new Promise((r) => setTimeout(r, 100));
    const again = h.canvasPixels();
    if (same(again, shown)) break;
    shown = again;
  }
  return shown;
}`;

describe("the canvas paints what the renderer exports", () => {
  const shapes = [
    { id: "r", type: "rect", x: 30, y: 30, width: -20, height: 60, color: "#00CC00", strokeWidth: 5 },
    { id: "h", type: "highlight", x: 120, y: 20, width: 80, height: 40, color: "#9933FF" },
    { id: "c", type: "callout", x: 250, y: 50, number: 7, color: "#FF6600" },
    { id: "a", type: "arrow", x: 40, y: 160, endX: 140, endY: 110, color: "#FF0000", strokeWidth: 3 },
    { id: "t", type: "text", x: 170, y: 100, text: "Line one\nTwo", color: "#000000", fontSize: 18, fontFamily: "serif", backgroundColor: "#FFFF00" },
    { id: "t2", type: "text", x: 20, y: 100, text: "No size", color: "#FF0000", fontFamily: "sans-serif" },
    { id: "b", type: "blur", x: 260, y: 170, width: -60, height: -50 },
  ];

  // The first canvas of a fresh web view can paint its first frames before
  // everything it draws with is ready; mount one once so every shape below
  // meets a canvas in its usual state.
  before(() =>
    page(
      `h.mountCanvas(h.fixtureImage(320, 180, "checker"), [], 320);
       await new Promise((r) => setTimeout(r, 1500));
       h.unmount();
       return true;`,
    ),
  );

  /** The canvas's pixels against the renderer's for the same annotations on a checker picture. */
  const compareWithExport = (list) =>
    page(
      `const [list] = args;
       const image = h.fixtureImage(320, 180, "checker");
       const exportedUrl = await h.drawAnnotations(image, list);
       const exported = await h.pixelsOf(exportedUrl);
       h.mountCanvas(image, list, 320);
       const shown = await (${settledCanvas})(320);
       const layerNodes = h.Konva.stages.at(-1)?.getLayers()[0]?.getChildren().length;
       h.unmount();
       if (!shown || shown.width !== exported.width || shown.height !== exported.height) return { size: shown && [shown.width, shown.height] };
       let off = 0, total = 0;
       for (let i = 0; i < shown.data.length; i += 4) {
         total++;
         const diff = Math.max(...[0, 1, 2].map((c) => Math.abs(shown.data[i + c] - exported.data[i + c])));
         if (diff > 40) off++;
       }
       return { off, total, layerNodes, unchanged: exportedUrl === image };`,
      list,
    );

  for (const shape of shapes) {
    test(`${shape.type} ${shape.id}`, async () => {
      const result = await compareWithExport([shape]);
      assert.ok(result.total, `canvas not ready or of another size: ${JSON.stringify(result)}`);
      assert.ok(result.off / result.total < 0.002, `${result.off} of ${result.total} pixels differ`);
    });
  }

  test("annotations a crop left wholly outside the picture show on neither", async () => {
    const outside = [
      { id: "ob", type: "blur", x: -90, y: 20, width: 60, height: 40 },
      { id: "oc", type: "callout", x: 350, y: 90, number: 2, color: "#FF0000" },
      { id: "oa", type: "arrow", x: 40, y: 230, endX: 140, endY: 210, color: "#FF0000", strokeWidth: 3 },
      { id: "or", type: "rect", x: 100, y: -80, width: 60, height: 50, color: "#00AA00" },
    ];
    const result = await compareWithExport(outside);
    assert.equal(result.unchanged, true, "the renderer hands the picture back as it was");
    assert.ok(result.total && result.off / result.total < 0.002, `the canvas shows the plain picture: ${JSON.stringify(result)}`);
    // Nothing but the picture and the transformer: no node to see, pick or drag.
    assert.equal(result.layerNodes, 2, JSON.stringify(result));
  });
});

// One screenshot under one blur: the editor, the step's preview and the
// documents' picture (drawn on the window and in the picture worker) all
// spread its black and white edge as the two passes, 30 px and then 15 px,
// do, and leave its text unreadable.
describe("the blur is the same wherever it is drawn", () => {
  const [WIDTH, HEIGHT] = [960, 540];
  // A Gaussian of deviation √(30² + 15²) takes an edge from 10 % to 90 % over 86 px.
  const TWO_PASSES_RISE = 86;
  let result;

  before(async () => {
    result = await page(
      `const [width, height] = args;
       // The top half black on the left and white on the right; the bottom half lines of black text on white.
       const canvas = document.createElement("canvas");
       canvas.width = width;
       canvas.height = height;
       const context = canvas.getContext("2d");
       context.fillStyle = "#FFFFFF";
       context.fillRect(0, 0, width, height);
       context.fillStyle = "#000000";
       context.fillRect(0, 0, width / 2, height / 2);
       context.font = "bold 28px sans-serif";
       context.textBaseline = "top";
       for (let line = 0; line < 4; line++) context.fillText("Password: hunter2 / PIN 4711", 240, 300 + line * 40);
       const image = canvas.toDataURL("image/png");
       const png = h.dataUrlBytes(image);
       const blur = [{ id: "b", type: "blur", x: 0, y: 0, width, height }];

       h.mountCanvas(image, blur, width);
       const editor = await (${settledCanvas})(width);
       h.unmount();
       const outputs = {
         editor,
         preview: await h.pixelsOf(await h.renderStepImage(image, blur)),
         "documents' picture": await h.pixelsOf(h.bytesUrl(await h.drawStepPicture(png, blur, null))),
         "documents' picture from the worker": await h.pixelsOf(h.bytesUrl(await h.drawInPictureWorker(png, blur, null))),
       };
       const source = await h.pixelsOf(image);

       const red = (p, x, y) => p.data[(y * p.width + x) * 4];
       /** Where the edge's row first reaches 10 % and 90 % of white. */
       const rise = (p) => {
         const row = Array.from({ length: p.width }, (_, x) => red(p, x, Math.round(height / 4)));
         return row.findIndex((v) => v >= 25.5) >= 0 ? row.findIndex((v) => v >= 229.5) - row.findIndex((v) => v >= 25.5) : -1;
       };
       /** The text's box: how much neighbouring pixels differ on average, and how far its pixels spread. */
       const texture = (p) => {
         let steps = 0, count = 0, sum = 0, squares = 0;
         for (let y = 300; y < 450; y++) {
           for (let x = 240; x < 720; x++) {
             const v = red(p, x, y);
             steps += Math.abs(red(p, x + 1, y) - v) + Math.abs(red(p, x, y + 1) - v);
             sum += v;
             squares += v * v;
             count++;
           }
         }
         const mean = sum / count;
         return { steps: steps / count, spread: Math.sqrt(squares / count - mean * mean) };
       };
       const measured = {};
       for (const [name, pixels] of Object.entries(outputs)) {
         measured[name] = pixels && pixels.width === width ? { rise: rise(pixels), ...texture(pixels) } : { size: pixels && [pixels.width, pixels.height] };
       }
       return { measured, source: texture(source) };`,
      WIDTH,
      HEIGHT,
    );
  });

  for (const name of ["editor", "preview", "documents' picture", "documents' picture from the worker"]) {
    test(`${name}: the edge as wide as the two passes make it, as wide as in the editor, the text unreadable`, () => {
      const shown = result.measured[name];
      const editor = result.measured.editor;
      assert.ok(shown.rise !== undefined, `no ${WIDTH} px picture: ${JSON.stringify(shown)}`);
      assert.ok(Math.abs(shown.rise - TWO_PASSES_RISE) <= 8, `the edge rises over ${shown.rise} px, not about ${TWO_PASSES_RISE}`);
      assert.ok(Math.abs(shown.rise - editor.rise) <= 2, `the edge rises over ${shown.rise} px, in the editor over ${editor.rise}`);
      // The letters' strokes made neighbouring pixels differ by tens of levels; under the blur they differ by less than one.
      assert.ok(result.source.steps > 20, `the text does not show in the screenshot: ${JSON.stringify(result.source)}`);
      assert.ok(shown.steps < 1.5, `neighbouring pixels still differ by ${shown.steps.toFixed(1)} levels on average over the text`);
      assert.ok(shown.spread < result.source.spread / 4, `the text's pixels spread over ${shown.spread.toFixed(0)} levels, the screenshot's over ${result.source.spread.toFixed(0)}`);
    });
  }
});
