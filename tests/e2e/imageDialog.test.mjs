// Editing in the step image dialog in the real web view, on screenshots the
// host extracted from a recording: drawing each type, moving, resizing a box
// drawn up and left, pasting, cropping and switching candidates, each with
// undo and redo through the editor's history. The dialog runs from a bundle
// of the page's sources loaded into the app window, over a manual the test
// hands to the editor store.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import { appWithHarness } from "./lib/pageHarness.mjs";
import { sleep } from "./lib/webdriver.mjs";

const harness = appWithHarness("src/test/imageEditorHarness.tsx", "__qvImageEditor");
const page = (...args) => harness.page(...args);

describe("editing in the step image dialog", () => {
  const sessionId = `session_e2e${Date.now()}`;
  let stage; // where the canvas's stage is in the viewport, and its scale
  let videoPath;

  /** Image pixels of the 960 x 540 screenshot to viewport pixels. */
  const at = (x, y) => ({ x: Math.round(stage.left + x * stage.scale), y: Math.round(stage.top + y * stage.scale) });

  async function pointer(actions) {
    await harness.app.session.command("POST", "/actions", {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
    });
    await harness.app.session.command("DELETE", "/actions");
  }

  /** A press, a move in a few steps and a release, in image pixels. */
  async function drag(from, to) {
    const start = at(...from);
    const end = at(...to);
    const steps = [1, 2, 3, 4].map((i) => ({
      type: "pointerMove",
      duration: 30,
      origin: "viewport",
      x: Math.round(start.x + ((end.x - start.x) * i) / 4),
      y: Math.round(start.y + ((end.y - start.y) * i) / 4),
    }));
    await pointer([
      { type: "pointerMove", duration: 0, origin: "viewport", ...start },
      { type: "pointerDown", button: 0 },
      // The press is handled before the pointer moves on, however busy the machine.
      { type: "pause", duration: 100 },
      ...steps,
      { type: "pause", duration: 100 },
      { type: "pointerUp", button: 0 },
    ]);
  }

  async function clickAt(point) {
    const p = at(...point);
    await pointer([
      { type: "pointerMove", duration: 0, origin: "viewport", ...p },
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ]);
  }

  async function keys(...sequence) {
    await harness.app.session.command("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: sequence }],
    });
    await harness.app.session.command("DELETE", "/actions");
  }
  const CONTROL = "\uE009";
  const withControl = (key) => [
    { type: "keyDown", value: CONTROL },
    { type: "keyDown", value: key },
    { type: "keyUp", value: key },
    { type: "keyUp", value: CONTROL },
  ];

  const annotations = () => page(`return h.editorStore.getState().chapters[0].steps[0].annotations;`);
  const stepNow = () => page(`return h.editorStore.getState().chapters[0].steps[0];`);
  // Tool buttons are pressed from the page: only the gestures on the canvas need the real pointer.
  const press = (testId) => page(`document.querySelector('[data-testid="' + args[0] + '"]').click(); return true;`, testId);
  const tool = (name) => press(`annotation-tool-${name}`);
  const undo = (times = 1) => page(`for (let i = 0; i < args[0]; i++) h.commandHistory.undo(); return true;`, times);
  const redo = (times = 1) => page(`for (let i = 0; i < args[0]; i++) h.commandHistory.redo(); return true;`, times);
  const until = async (check, what) => {
    for (let i = 0; i < 50; i++) {
      const value = await check();
      if (value) return value;
      await sleep(100);
    }
    assert.fail(`timed out waiting for ${what}`);
  };
  const closeTo = (actual, expected, label) => assert.ok(Math.abs(actual - expected) <= 2, `${label}: ${actual} is not about ${expected}`);

  before(async () => {
    videoPath = join(harness.app.profile.root, "steps.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=3:size=960x540:rate=10", "-pix_fmt", "yuv420p", videoPath]);
    const extracted = await harness.app.invoke("extract_screenshots", {
      videoPath,
      sessionId,
      timestamps: [1, 2],
      imageIds: ["img_0001", "img_0001_c1"],
    });
    assert.equal(extracted.ok, true, JSON.stringify(extracted));
    await page(
      `const [sessionId] = args;
       await h.setLanguage("en");
       const step = { id: "s1", stepTitle: "Open", goal: "", actions: [], notes: [], imageId: "img_0001", imageTime: "00:01",
         isManual: false, candidateImageIds: ["img_0001_c1"], annotations: [] };
       h.openDialog({ title: "Manual", chapters: [{ id: "c1", chapterTitle: "One", chapterGoal: "", steps: [step] }] }, sessionId);
       return true;`,
      sessionId,
    );
    const fittedStage = () =>
      harness.app.session.waitUntil(
        `(() => {
          const content = document.querySelector('[data-testid="annotation-canvas"] .konvajs-content');
          if (!content) return null;
          // The dialog zooms in as it opens: measure only once it stands still.
          if (document.getAnimations().some((a) => a.playState === "running")) return null;
          const r = content.getBoundingClientRect();
          // Fitted once it has the screenshot's shape rather than the starting 800 x 450.
          if (Math.abs(r.width / r.height - 960 / 540) > 0.01 || r.width === 800) return null;
          return { left: r.left, top: r.top, scale: r.width / 960 };
        })()`,
        { timeout: 30000 },
      );
    // Two equal readings a moment apart: the fit and the layout have settled.
    stage = await fittedStage();
    for (let i = 0; i < 50; i++) {
      await sleep(200);
      const again = await fittedStage();
      if (JSON.stringify(again) === JSON.stringify(stage)) break;
      stage = again;
    }
  });

  test("the picture's corners are rounded off in the dialog's colour while a drawing tool is chosen, square with the select tool", async () => {
    const box = await page(
      `const r = document.querySelector('[data-testid="annotation-canvas"]').getBoundingClientRect();
       return { left: Math.ceil(r.left), top: Math.ceil(r.top), right: Math.floor(r.right) - 1, bottom: Math.floor(r.bottom) - 1 };`,
    );
    // Each corner's outermost pixel, and one 4 px in along the diagonal, well inside the 8 px rounding.
    const corners = [
      [box.left, box.top, 1, 1],
      [box.right, box.top, -1, 1],
      [box.left, box.bottom, 1, -1],
      [box.right, box.bottom, -1, -1],
    ];
    const points = corners.flatMap(([x, y, dx, dy]) => [[x, y], [x + 4 * dx, y + 4 * dy]]);
    /** The window's pixels at the points, as the driver's picture of it shows them. */
    const pixelsNow = async () => {
      await harness.app.session.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
      await sleep(300);
      const shot = (await harness.app.session.screenshot()).toString("base64");
      return page(
        `const image = new Image();
         image.src = "data:image/png;base64," + args[0];
         await image.decode();
         const canvas = document.createElement("canvas");
         canvas.width = image.width;
         canvas.height = image.height;
         const context = canvas.getContext("2d");
         context.drawImage(image, 0, 0);
         return args[1].map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3)));`,
        shot,
        points,
      );
    };
    const near = (a, b) => a.every((channel, i) => Math.abs(channel - b[i]) <= 12);

    // The dialog in a colour of its own for a moment: the screenshot's corners are black and white.
    await page(
      `const style = document.createElement("style");
       style.id = "dialog-colour";
       style.textContent = '[data-testid="step-image-dialog"] { --background: rgb(0 160 0); }';
       document.head.appendChild(style);
       return true;`,
    );
    try {
      await tool("select");
      const square = await pixelsNow();
      await tool("rect");
      const rounded = await pixelsNow();
      const DIALOG = [0, 160, 0];
      for (let c = 0; c < corners.length; c++) {
        const [outer, inner] = [2 * c, 2 * c + 1];
        assert.ok(!near(square[outer], DIALOG), `corner ${c}: the picture reaches it with the select tool, not ${square[outer]}`);
        assert.ok(near(rounded[outer], DIALOG), `corner ${c}: the dialog's colour while drawing, not ${rounded[outer]}`);
        assert.ok(near(rounded[inner], square[inner]), `corner ${c}: the picture inside the rounding, ${rounded[inner]} against ${square[inner]}`);
      }
    } finally {
      await page(`document.getElementById("dialog-colour").remove(); return true;`);
      await tool("select");
    }
  });

  test("draws each type, one undo step each", async () => {
    const gestures = [
      ["rect", async () => drag([100, 100], [300, 250])],
      ["arrow", async () => drag([400, 100], [600, 200])],
      ["highlight", async () => drag([650, 50], [900, 120])],
      ["blur", async () => drag([700, 300], [850, 200])],
      ["callout", async () => clickAt([700, 450])],
    ];
    let before = 0;
    for (const [type, gesture] of gestures) {
      await tool(type);
      await gesture();
      const list = await until(async () => {
        const now = await annotations();
        return now.length === before + 1 && now;
      }, `a new ${type}`);
      assert.equal(list.at(-1).type, type);
      before = list.length;
    }
    const [rect, arrow, highlight, blur, callout] = await annotations();
    closeTo(rect.x, 100, "rect x");
    closeTo(rect.width, 200, "rect width");
    assert.equal(rect.strokeWidth, 3);
    closeTo(arrow.endX, 600, "arrow tip");
    assert.equal(highlight.color, "#FF0000");
    closeTo(blur.height, -100, "blur drawn upwards keeps its negative height");
    assert.equal(callout.number, 1);

    await tool("text");
    await clickAt([100, 400]);
    const input = await harness.app.session.waitFor('[data-testid="annotation-text-input"]');
    await input.type("Hello");
    await keys(...withControl("\uE007"));
    const text = await until(async () => (await annotations()).find((a) => a.type === "text"), "the typed text");
    assert.equal(text.text, "Hello");

    await undo(6);
    assert.deepEqual(await annotations(), []);
    await redo(6);
    assert.equal((await annotations()).length, 6);
  });

  test("moves, resizes a box drawn up and left, pastes copies 20 px off, with undo and redo", async () => {
    // Start from an empty list so the positions below are the only shapes.
    await page(`h.editorStore.getState().setStepAnnotations(0, 0, []); return true;`);

    await tool("rect");
    await drag([500, 450], [400, 350]);
    const drawn = await until(async () => (await annotations())[0], "the rect drawn up and left");
    closeTo(drawn.width, -100, "width");
    closeTo(drawn.height, -100, "height");

    // It is selected; drag the transformer's lower-right corner out by 50 px.
    await drag([500, 450], [550, 500]);
    const resized = await until(async () => {
      const [r] = await annotations();
      return r.width > 0 && r;
    }, "the resize");
    closeTo(resized.x, 400, "x");
    closeTo(resized.y, 350, "y");
    closeTo(resized.width, 150, "width");
    closeTo(resized.height, 150, "height");

    await undo();
    assert.ok((await annotations())[0].width < 0, "undo gives the drawn box back");
    await redo();

    // Move it by its top edge, away from the transformer's handles.
    await drag([resized.x + 40, resized.y], [resized.x + 70, resized.y + 20]);
    const moved = await until(async () => {
      const [r] = await annotations();
      return Math.abs(r.x - resized.x) > 5 && r;
    }, "the move");
    closeTo(moved.x, resized.x + 30, "moved x");
    closeTo(moved.y, resized.y + 20, "moved y");
    await undo();
    closeTo((await annotations())[0].x, resized.x, "undo of the move");
    await redo();

    await keys(...withControl("c"), ...withControl("v"), ...withControl("v"));
    const pasted = await until(async () => {
      const list = await annotations();
      return list.length === 3 && list;
    }, "two pasted copies");
    for (const copy of pasted.slice(1)) {
      closeTo(copy.x, moved.x + 20, "pasted x");
      closeTo(copy.y, moved.y + 20, "pasted y");
      assert.notEqual(copy.id, moved.id);
    }
    await undo(2);
    assert.equal((await annotations()).length, 1);
  });

  /** Crop mode, a drag between two fractions of the shown screenshot, and Apply; resolves with the crop. */
  async function cropTo(fromFraction, toFraction) {
    await press("tool-crop");
    const area = await harness.app.session.execute(
      `const r = document.querySelector('[data-testid="image-preview-area"]').getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height };`,
    );
    const point = (fx, fy) => ({ x: Math.round(area.left + fx * area.width), y: Math.round(area.top + fy * area.height) });
    await pointer([
      { type: "pointerMove", duration: 0, origin: "viewport", ...point(...fromFraction) },
      { type: "pointerDown", button: 0 },
      { type: "pointerMove", duration: 60, origin: "viewport", ...point(...toFraction) },
      { type: "pause", duration: 60 },
      { type: "pointerUp", button: 0 },
    ]);
    await harness.app.session.waitFor('[data-testid="crop-execute"]');
    const before = JSON.stringify((await stepNow()).cropRect);
    await press("crop-execute");
    return until(async () => {
      const crop = (await stepNow()).cropRect;
      return JSON.stringify(crop) !== before && crop;
    }, "the crop");
  }

  test("crops and picks another candidate, keeping the annotations", async () => {
    const before = await annotations();
    const cropped = await cropTo([0.25, 0.25], [0.75, 0.75]);
    for (const [key, value] of Object.entries({ x: 0.25, y: 0.25, width: 0.5, height: 0.5 })) {
      assert.ok(Math.abs(cropped[key] - value) < 0.01, `crop ${key} ${cropped[key]}`);
    }
    const afterCrop = await annotations();
    await press("candidate-thumb-img_0001_c1");
    const switched = await until(async () => {
      const step = await stepNow();
      return step.imageId === "img_0001_c1" && step;
    }, "the candidate");
    assert.deepEqual(switched.annotations, afterCrop, "another image keeps the annotations where they are");
    await undo();
    assert.equal((await stepNow()).imageId, "img_0001");
    await undo();
    assert.equal((await stepNow()).cropRect, undefined);
    assert.deepEqual(await annotations(), before);
  });

  test("a crop keeps the blur over the content it hides and the arrow on its spot; reset puts them back", async () => {
    await page(`h.editorStore.getState().updateStepCropRect(0, 0, undefined, []); return true;`);
    await tool("blur");
    // Over the test picture's black and white digit, whose strokes the blur has to hide.
    await drag([740, 180], [880, 360]);
    await until(async () => (await annotations()).length === 1, "the blur");
    await tool("arrow");
    await drag([400, 480], [700, 300]);
    const drawn = await until(async () => {
      const list = await annotations();
      return list.length === 2 && list;
    }, "the arrow");
    const [blur, arrow] = drawn;

    // The blur's region, in pixels of the whole screenshot, a little inside its edges.
    const region = {
      x: Math.ceil(Math.min(blur.x, blur.x + blur.width)) + 2,
      y: Math.ceil(Math.min(blur.y, blur.y + blur.height)) + 2,
      width: Math.floor(Math.abs(blur.width)) - 4,
      height: Math.floor(Math.abs(blur.height)) - 4,
    };
    const regionNow = (at, plain = false) => page(`return h.stepImageRegion(...args);`, sessionId, 0, 0, at, plain);
    const difference = (a, b) => {
      let most = 0;
      let sum = 0;
      for (let i = 0; i < a.length; i++) {
        const d = Math.abs(a[i] - b[i]);
        most = Math.max(most, d);
        sum += d;
      }
      return { most, mean: sum / a.length };
    };
    const blurred = await regionNow(region);
    const hidden = difference(blurred, await regionNow(region, true));
    assert.ok(hidden.mean > 10, `the blur hides what lies under it: ${JSON.stringify(hidden)}`);

    const crop = await cropTo([0.05, 0.1], [0.95, 0.9]);
    const corner = { x: Math.floor(crop.x * 960 + 0.5), y: Math.floor(crop.y * 540 + 0.5) };
    assert.ok(corner.x > 30 && corner.y > 30, `the crop moves the corner: ${JSON.stringify(corner)}`);
    const [croppedBlur, croppedArrow] = await annotations();
    assert.deepEqual(
      [croppedBlur.x, croppedBlur.y, croppedArrow.x, croppedArrow.y, croppedArrow.endX, croppedArrow.endY],
      [blur.x - corner.x, blur.y - corner.y, arrow.x - corner.x, arrow.y - corner.y, arrow.endX - corner.x, arrow.endY - corner.y],
    );
    // The same screenshot pixels, now in the cropped image, are still the blurred ones.
    const afterCrop = difference(blurred, await regionNow({ ...region, x: region.x - corner.x, y: region.y - corner.y }));
    assert.ok(afterCrop.most <= 8 && afterCrop.mean <= 1, `blur after the crop: ${JSON.stringify(afterCrop)}`);

    await press("tool-crop");
    await harness.app.session.waitFor('[data-testid="crop-reset"]');
    await press("crop-reset");
    await until(async () => (await stepNow()).cropRect === undefined, "the reset");
    assert.deepEqual(await annotations(), drawn);
    const afterReset = difference(blurred, await regionNow(region));
    assert.ok(afterReset.most <= 8 && afterReset.mean <= 1, `blur after the reset: ${JSON.stringify(afterReset)}`);

    await undo();
    assert.deepEqual((await annotations())[0].x, croppedBlur.x, "undo of the reset moves them with the crop again");
    await undo();
    assert.deepEqual(await annotations(), drawn);
  });
});
