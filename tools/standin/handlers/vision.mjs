// The vision answer of a generate request: where, on the step's screenshot,
// the element acted on lies, the dialog around it and, when the prompt asks
// for it, personal data. Boxes are in the model's 0-1000 coordinates and
// made up from the request: the action text picks the target's place, so
// the same step always gets the same boxes and two steps rarely the same.
// A script's `vision_boxes` is answered as it stands instead, for the
// answers a real model might give (empty, out of range, labels missing).

import { createHash } from 'node:crypto';

const TARGET_W = 160;
const TARGET_H = 60;
const CONTAINER_MARGIN = 120;

function actionText(prompt) {
    return /User action: "([^\n]*?)"(?: The target| It is described|$)/m.exec(prompt)?.[1] ?? prompt;
}

// Two numbers from 0 to 1 taken from the text.
function placeOf(text) {
    const digest = createHash('sha256').update(text).digest();
    return [digest.readUInt16BE(0) / 0xffff, digest.readUInt16BE(2) / 0xffff];
}

const clamp = (v, lo, hi) => Math.max(lo, Math.min(v, hi));

export function derivedVisionBoxes(prompt) {
    const [u, v] = placeOf(actionText(prompt));
    // The target keeps a container's margin from the edges, so its dialog fits too.
    const x1 = Math.round(CONTAINER_MARGIN + u * (1000 - 2 * CONTAINER_MARGIN - TARGET_W));
    const y1 = Math.round(CONTAINER_MARGIN + v * (1000 - 2 * CONTAINER_MARGIN - TARGET_H));
    const target = [y1, x1, y1 + TARGET_H, x1 + TARGET_W];
    const container = [
        clamp(y1 - CONTAINER_MARGIN, 0, 1000), clamp(x1 - CONTAINER_MARGIN, 0, 1000),
        clamp(y1 + TARGET_H + CONTAINER_MARGIN, 0, 1000), clamp(x1 + TARGET_W + CONTAINER_MARGIN, 0, 1000),
    ];
    const boxes = [
        { box_2d: target, label: 'target' },
        { box_2d: container, label: 'container' },
    ];
    // An e-mail address in the dialog's top line.
    if (prompt.includes('"pii"')) boxes.push({ box_2d: [container[0] + 10, container[1] + 10, container[0] + 40, container[1] + 200], label: 'pii' });
    return boxes;
}

export function visionAnswer(prompt, script) {
    return Array.isArray(script?.vision_boxes) ? script.vision_boxes : derivedVisionBoxes(prompt);
}
