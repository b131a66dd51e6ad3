// The web view's drawing modes a benchmark can start the app in, as the
// environment that asks for each: "default" leaves the choice to the host;
// "composited" and "direct" force the host's two modes; "cpu-painting"
// keeps the compositing but has the engine paint its layers on the CPU
// instead of through GL.
const MODES = {
  default: {},
  composited: { QV_DRAWING_MODE: "composited" },
  direct: { QV_DRAWING_MODE: "direct" },
  "cpu-painting": { QV_DRAWING_MODE: "composited", WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1" },
};

/** The modes named in a comma-separated list (the benchmarks' *_MODES variables); "default" when none. */
export function drawingModes(list) {
  const names = (list || "default").split(",");
  for (const name of names) if (!(name in MODES)) throw new Error(`unknown drawing mode ${name}; known: ${Object.keys(MODES).join(", ")}`);
  return names;
}

/** The environment that starts the app in that mode. */
export const drawingModeEnv = (name) => MODES[name];
