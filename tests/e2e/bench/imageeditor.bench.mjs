// Figures for the image editor in the real web view: rendering a 1920 x 1080
// step image with 20 annotations (3 of them blurs), and the canvas's frame
// time while one annotation is dragged across it.
//   tests/e2e/run.sh --bench bench/imageeditor.bench.mjs

import { launchApp } from "../lib/app.mjs";
import { loadHarness } from "../lib/pageHarness.mjs";

const app = await launchApp();
try {
  await loadHarness(app.session, "src/test/imageEditorHarness.tsx");
  const figures = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const h = window.__qvImageEditor;
    (async () => {
      const image = h.fixtureImage(1920, 1080, "columns");
      const annotations = [];
      const kinds = ["rect", "arrow", "highlight", "callout", "text"];
      for (let i = 0; i < 17; i++) {
        const kind = kinds[i % kinds.length];
        const x = 60 + (i % 6) * 300, y = 60 + Math.floor(i / 6) * 330;
        const base = { id: "ann_" + i, type: kind, x, y, color: "#FF0000" };
        if (kind === "rect" || kind === "highlight") Object.assign(base, { width: 220, height: 140 });
        if (kind === "arrow") Object.assign(base, { endX: x + 200, endY: y + 120 });
        if (kind === "callout") Object.assign(base, { number: i });
        if (kind === "text") Object.assign(base, { text: "Click the button\\nthen Save", fontSize: 32, fontFamily: "sans-serif", backgroundColor: "#FFFFFF" });
        annotations.push(base);
      }
      for (let i = 0; i < 3; i++) annotations.push({ id: "blur_" + i, type: "blur", x: 200 + i * 500, y: 700, width: 400, height: 250 });

      const rounds = 10;
      await h.renderStepImage(image, annotations);
      let t = performance.now();
      for (let i = 0; i < rounds; i++) await h.renderStepImage(image, annotations);
      const renderMs = (performance.now() - t) / rounds;
      t = performance.now();
      for (let i = 0; i < rounds; i++) await h.renderStepImage(image, annotations, { x: 0.1, y: 0.1, width: 0.8, height: 0.8 });
      const renderCroppedMs = (performance.now() - t) / rounds;

      // The canvas as the dialog shows it (about 860 px wide); one rect dragged by the stage's own drag.
      h.mountCanvas(image, annotations, 860);
      for (let i = 0; i < 100 && !(h.canvasPixels() && h.canvasPixels().width !== 800); i++) await new Promise((r) => setTimeout(r, 50));
      await new Promise((r) => setTimeout(r, 500));
      const stage = h.Konva.stages[0];
      const node = stage.find(".annotation")[0];
      const layer = node.getLayer();
      const frames = 120;
      // The web view's own frame cadence with nothing changing, to read the dragging figures against.
      const idle = [];
      let previous = performance.now();
      for (let i = 0; i < 60; i++) {
        await new Promise((r) => requestAnimationFrame(r));
        const now = performance.now();
        idle.push(now - previous);
        previous = now;
      }
      const drawTimes = [];
      const intervals = [];
      let last = performance.now();
      for (let i = 0; i < frames; i++) {
        await new Promise((r) => requestAnimationFrame(r));
        const now = performance.now();
        intervals.push(now - last);
        last = now;
        node.position({ x: node.x() + 2, y: node.y() + 1 });
        const start = performance.now();
        layer.draw();
        drawTimes.push(performance.now() - start);
      }
      h.unmount();
      const sorted = (list) => list.slice().sort((a, b) => a - b);
      const pick = (list, q) => sorted(list)[Math.floor(q * (list.length - 1))];
      return { renderMs, renderCroppedMs, drawMedian: pick(drawTimes, 0.5), drawP95: pick(drawTimes, 0.95), frameMedian: pick(intervals.slice(5), 0.5), frameP95: pick(intervals.slice(5), 0.95), idleMedian: pick(idle.slice(5), 0.5) };
    })().then(done, (e) => done({ error: String(e && e.stack || e) }));`);
  if (figures.error) throw new Error(figures.error);
  console.log(`render 1920x1080, 20 annotations incl. 3 blurs:           ${figures.renderMs.toFixed(0)} ms`);
  console.log(`  the same with a crop:                                  ${figures.renderCroppedMs.toFixed(0)} ms`);
  console.log(`canvas redraw while dragging one annotation (median/p95): ${figures.drawMedian.toFixed(2)} / ${figures.drawP95.toFixed(2)} ms`);
  console.log(`frame interval while dragging (median/p95):               ${figures.frameMedian.toFixed(1)} / ${figures.frameP95.toFixed(1)} ms (${(1000 / figures.frameMedian).toFixed(0)} fps)`);
  console.log(`frame interval of the idle web view (median):             ${figures.idleMedian.toFixed(1)} ms`);
} finally {
  await app.close();
}
