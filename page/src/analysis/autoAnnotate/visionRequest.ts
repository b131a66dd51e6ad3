import { GENERATE_PATH, MODEL_HEADER, SAFETY_SETTINGS } from "../proxy/generate";
import { answerText } from "../proxy/generateReply";
import { jsonPost, proxyUrl, readJson, sendProxyRequest } from "../proxy/proxyRequest";

// The generate request that asks the vision model where, on a step's
// screenshot, the element acted on lies, the dialog around it and any
// personal data. It carries the picture inline; the step before, when there
// is one, goes first so the model sees what changed.

export const VISION_MODEL = "gemini-3.1-pro-preview";
const VISION_LABEL = "Gemini Vision API";
// One picture and a short answer; far quicker than the manual itself.
export const VISION_TIMEOUT_MS = 2 * 60_000;

export const visionSystemInstruction =
  'Return bounding boxes as a JSON array with labels. Each item has "box_2d" as [y_min, x_min, y_max, x_max] normalized to 0-1000, and "label" as a string. Never return masks. Limit to 25 objects. If a dialog or popup is open, look for elements INSIDE it.';

export const visionPiiSentence = ' Also label any visible PII (email, phone, name, address, card number) as "pii".';

export const VISION_RESPONSE_SCHEMA = {
  type: "ARRAY",
  items: {
    type: "OBJECT",
    properties: {
      box_2d: { type: "ARRAY", items: { type: "INTEGER" } },
      label: { type: "STRING" },
    },
    required: ["box_2d", "label"],
  },
} as const;

/** The step annotated just before, as the request carries it. */
export interface PreviousStepImage {
  imageBase64: string;
  actions: string[];
}

export interface VisionTarget {
  uiElementType?: string;
  targetDescription?: string;
}

const joinActions = (actions: readonly string[]) => actions.join("、");

export function visionUserPrompt(actions: readonly string[], askForPii: boolean, target: VisionTarget = {}): string {
  let targetClause = "";
  if (target.uiElementType) targetClause += ` The target is a **${target.uiElementType}** element.`;
  if (target.targetDescription) targetClause += ` It is described as: "${target.targetDescription}".`;
  return [
    "Detect the 2D bounding boxes of the following in this screenshot:",
    `1. The UI element the user directly interacts with — label it "target". User action: "${joinActions(actions)}"${targetClause}`,
    `2. If the target is inside a dialog, popup, or sub-window, also detect that container — label it "container".${askForPii ? visionPiiSentence : ""}`,
  ].join("\n");
}

export const previousStepPrompt = (actions: readonly string[]) => `Previous step action: "${joinActions(actions)}"`;

const pngPart = (data: string) => ({ inlineData: { mimeType: "image/png", data } });

export function visionRequestBody(
  imageBase64: string,
  actions: readonly string[],
  askForPii: boolean,
  target: VisionTarget = {},
  previous?: PreviousStepImage,
) {
  const parts: object[] = previous ? [pngPart(previous.imageBase64), { text: previousStepPrompt(previous.actions) }] : [];
  parts.push(pngPart(imageBase64), { text: visionUserPrompt(actions, askForPii, target) });
  return {
    system_instruction: { parts: [{ text: visionSystemInstruction }] },
    contents: [{ role: "user", parts }],
    safetySettings: SAFETY_SETTINGS,
    generationConfig: { responseMimeType: "application/json", responseSchema: VISION_RESPONSE_SCHEMA, temperature: 0 },
  };
}

/** The model's answer text; an ApiError on a bad status, an error when the reply holds no text. */
export async function detectTargetBoxes(
  imageBase64: string,
  actions: readonly string[],
  askForPii: boolean,
  apiBaseUrl: string,
  sessionId: string,
  signal?: AbortSignal,
  uiElementType?: string,
  targetDescription?: string,
  previous?: PreviousStepImage,
): Promise<string> {
  const body = visionRequestBody(imageBase64, actions, askForPii, { uiElementType, targetDescription }, previous);
  const reply = await sendProxyRequest(
    { label: VISION_LABEL, timeoutMs: VISION_TIMEOUT_MS, signal },
    proxyUrl(apiBaseUrl, GENERATE_PATH),
    jsonPost(sessionId, body, { [MODEL_HEADER]: VISION_MODEL }),
    readJson,
  );
  const text = answerText(reply);
  if (!text) throw new Error(`${VISION_LABEL}: レスポンスにテキストが含まれていません`);
  return text;
}
