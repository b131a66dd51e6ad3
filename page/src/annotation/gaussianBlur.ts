/**
 * A Gaussian blur worked out on the pixels themselves, for a web view whose
 * canvases keep a drawing filter and draw nothing through it. It is the blur
 * such a filter makes: three box passes each way, together as wide as the
 * Gaussian, everything outside the picture counting as transparent, on
 * colours weighted by their opacity.
 */

/**
 * Three box passes whose sum has the variance of a Gaussian of standard
 * deviation `sigma`: how far each reaches on either side of a pixel, the
 * narrower first.
 */
export function boxPasses(sigma: number): number[] {
  const variance = sigma * sigma;
  const ideal = Math.sqrt(4 * variance + 1);
  const narrow = Math.floor(ideal) % 2 === 0 ? Math.floor(ideal) - 1 : Math.floor(ideal);
  if (narrow < 1) return [];
  // How many of the three take the narrower width so their variances, (w² - 1) / 12 each, add up to the Gaussian's.
  const narrowCount = Math.round((12 * variance - 3 * narrow * narrow - 12 * narrow - 9) / (-4 * narrow - 4));
  return [0, 1, 2].map((i) => ((i < narrowCount ? narrow : narrow + 2) - 1) / 2);
}

/** One box pass, `reach` pixels either side, over `count` pixels of four channels from `from` into `to`; nothing lies beyond the ends. */
function boxPass(from: Float32Array, to: Float32Array, count: number, reach: number): void {
  const size = 2 * reach + 1;
  let r = 0;
  let g = 0;
  let b = 0;
  let a = 0;
  for (let j = 0; j <= Math.min(reach, count - 1); j++) {
    r += from[j * 4];
    g += from[j * 4 + 1];
    b += from[j * 4 + 2];
    a += from[j * 4 + 3];
  }
  for (let i = 0; i < count; i++) {
    to[i * 4] = r / size;
    to[i * 4 + 1] = g / size;
    to[i * 4 + 2] = b / size;
    to[i * 4 + 3] = a / size;
    const entering = (i + reach + 1) * 4;
    if (entering < count * 4) {
      r += from[entering];
      g += from[entering + 1];
      b += from[entering + 2];
      a += from[entering + 3];
    }
    const leaving = (i - reach) * 4;
    if (leaving >= 0) {
      r -= from[leaving];
      g -= from[leaving + 1];
      b -= from[leaving + 2];
      a -= from[leaving + 3];
    }
  }
}

/**
 * The passes along one line of `count` pixels, `stride` values apart from
 * `start`. The line is padded with transparency as far as the passes reach,
 * so what spreads past its ends in one pass comes back in the next, as it
 * does in a filter, which cuts its result to the canvas only at the end.
 */
function blurLine(values: Float32Array, start: number, stride: number, count: number, passes: number[], lines: [Float32Array, Float32Array]): void {
  const pad = passes.reduce((sum, reach) => sum + reach, 0);
  const padded = count + 2 * pad;
  let [from, to] = lines;
  from.fill(0, 0, padded * 4);
  for (let i = 0, at = start, into = pad * 4; i < count; i++, at += stride, into += 4) {
    from[into] = values[at];
    from[into + 1] = values[at + 1];
    from[into + 2] = values[at + 2];
    from[into + 3] = values[at + 3];
  }
  for (const reach of passes) {
    boxPass(from, to, padded, reach);
    [from, to] = [to, from];
  }
  for (let i = 0, at = start, out = pad * 4; i < count; i++, at += stride, out += 4) {
    values[at] = from[out];
    values[at + 1] = from[out + 1];
    values[at + 2] = from[out + 2];
    values[at + 3] = from[out + 3];
  }
}

/** Blurs premultiplied RGBA values of a `width` × `height` picture in place. */
export function blurPremultiplied(values: Float32Array, width: number, height: number, sigma: number): void {
  const passes = boxPasses(sigma);
  if (passes.length === 0) return;
  const pad = passes.reduce((sum, reach) => sum + reach, 0);
  const room = (Math.max(width, height) + 2 * pad) * 4;
  const lines: [Float32Array, Float32Array] = [new Float32Array(room), new Float32Array(room)];
  for (let y = 0; y < height; y++) blurLine(values, y * width * 4, 4, width, passes, lines);
  for (let x = 0; x < width; x++) blurLine(values, x * 4, width * 4, height, passes, lines);
}

/** RGBA bytes as values with their colours weighted by their opacity: the mean of each `step` × `step` square of them. */
export function premultipliedMeans(data: Uint8ClampedArray, width: number, height: number, step: number): Float32Array {
  const columns = Math.ceil(width / step);
  const values = new Float32Array(columns * Math.ceil(height / step) * 4);
  const counts = new Float32Array(values.length / 4);
  for (let y = 0; y < height; y++) {
    const row = Math.floor(y / step) * columns;
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 4;
      const cell = row + Math.floor(x / step);
      const alpha = data[at + 3] / 255;
      values[cell * 4] += data[at] * alpha;
      values[cell * 4 + 1] += data[at + 1] * alpha;
      values[cell * 4 + 2] += data[at + 2] * alpha;
      values[cell * 4 + 3] += data[at + 3];
      counts[cell] += 1;
    }
  }
  // Squares cut by the region's right and bottom edges: the mean of what they hold.
  for (let cell = 0; cell < counts.length; cell++) for (let c = 0; c < 4; c++) values[cell * 4 + c] /= counts[cell];
  return values;
}

/** Premultiplied values back into RGBA bytes. */
export function unpremultipliedInto(values: Float32Array, rgba: Uint8ClampedArray): void {
  for (let i = 0; i < values.length; i += 4) {
    const alpha = values[i + 3];
    const scale = alpha > 0 ? 255 / alpha : 0;
    rgba[i] = values[i] * scale;
    rgba[i + 1] = values[i + 1] * scale;
    rgba[i + 2] = values[i + 2] * scale;
    rgba[i + 3] = alpha;
  }
}
