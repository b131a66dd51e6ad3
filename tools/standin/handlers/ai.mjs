// The AI proxy: speech-to-text, the video upload (a session that hands out
// an upload address on this server, the upload itself, the file's state)
// and the generate requests for the analysis, its review and the vision
// detection of automatic annotation. Every proxy request needs the
// X-Analysis-Session header of a session that /api/analyze/start opened
// and that is still open; the upload carries none and is tied to its
// session through its upload id. Answers are made up from the request, so
// the same request always gets the same answer.

import { randomBytes } from 'node:crypto';

import { jsonObject, sendError, sendJson } from '../lib/http.mjs';
import { mp4DurationSec } from '../lib/mp4.mjs';
import { visionAnswer } from './vision.mjs';

export const UPLOAD_PATH = '/upload/v1beta/files';
export const GENERATE_PATH = '/api/ai/gemini/generate';
const REVIEW_OPENING = 'You are a senior QA reviewer';
// The length taken for an upload that is not an MP4 file the stand-in can read.
const UNKNOWN_DURATION_SEC = 30;

export function defaultAiConfig() {
    return {
        active_after_polls: 1,  // the status poll that first answers ACTIVE; 0: active at upload
        step_count: null,       // steps of a made-up manual; null: one per 10 s of video, 2 to 50
    };
}

// Which generate request a body is: "vision", "review" or "analysis";
// null for the other paths. Scripts can wait for one kind.
export function aiRequestKind(path, bodyText) {
    if (path !== GENERATE_PATH) return null;
    const body = jsonObject(bodyText);
    const parts = body?.contents?.[0]?.parts ?? [];
    if (body?.system_instruction || parts.some((part) => part?.inlineData)) return 'vision';
    const text = parts.find((part) => typeof part?.text === 'string')?.text ?? '';
    return text.startsWith(REVIEW_OPENING) ? 'review' : 'analysis';
}

// The open session the request names, or null after the refusal was sent.
function openSession(state, req, res) {
    const id = req.headers['x-analysis-session'];
    if (typeof id !== 'string' || id === '') {
        sendError(res, 401, 'SESSION_REQUIRED', 'X-Analysis-Session ヘッダーがありません');
        return null;
    }
    const session = state.sessions.get(id);
    if (!session) {
        sendError(res, 401, 'SESSION_INVALID', '解析セッションが見つかりません');
        return null;
    }
    if (session.status !== 'open') {
        sendError(res, 409, 'SESSION_CLOSED', `解析セッションは既に ${session.status} です`);
        return null;
    }
    return session;
}

function sendText(res, status, text) {
    const bytes = Buffer.from(text, 'utf8');
    res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', 'content-length': bytes.length });
    res.end(bytes);
}

const hex = () => randomBytes(8).toString('hex');
const twoDigits = (n) => String(n).padStart(2, '0');
const mmss = (sec) => `${twoDigits(Math.floor(sec / 60))}:${twoDigits(Math.floor(sec % 60))}`;

// ------------------------------------------------------------ made-up answers

function manualFor(durationSec, language, stepCount) {
    const english = language === 'English';
    const count = stepCount ?? Math.min(50, Math.max(2, Math.round(durationSec / 10)));
    const chapters = [];
    for (let i = 0; i < count; i += 1) {
        if (i % 3 === 0) {
            const n = chapters.length + 1;
            chapters.push({
                chapterTitle: english ? `Chapter ${n}: Screen ${n}` : `第${n}章 画面${n}の操作`,
                chapterGoal: english ? `Work through screen ${n}` : `画面${n}で作業を進める`,
                steps: [],
            });
        }
        const n = i + 1;
        chapters.at(-1).steps.push({
            stepTitle: english ? `Step ${n}` : `手順${n}`,
            goal: english ? `Reach state ${n}` : `状態${n}にする`,
            actions: [english ? `Click button ${n}` : `ボタン${n}をクリックします`],
            notes: n % 2 === 0 ? [english ? `Note ${n}` : `注意${n}`] : [],
            imageId: `img_${String(n).padStart(4, '0')}`,
            imageTime: mmss((durationSec * (i + 0.5)) / count),
            isManual: false,
            uiElementType: 'button',
            targetDescription: english ? `Button ${n} in the middle of the screen` : `画面中央のボタン${n}`,
        });
    }
    return { title: english ? 'Stand-in manual' : 'スタンドインの操作マニュアル', chapters };
}

// The review sends the manual back as it came, as the prompt allows when nothing needs correcting.
function reviewedManual(prompt) {
    const match = /```json\n([\s\S]*)\n```/.exec(prompt);
    return match ? JSON.parse(match[1]) : null;
}

// What a script's `answer` does to the JSON text of a generate answer.
const ANSWER_FORMS = {
    fenced: (text) => '```json\n' + text + '\n```',
    trailing_commas: (text) => text.replace(/\n(\s*[\]}])/g, ',\n$1'),
    truncated: (text) => text.slice(0, Math.floor(text.length * 0.7)),
    not_json: () => 'この動画は解析できませんでした。',
    garbage: () => '\u0000\u0000}{\u0000',
    no_chapters: () => JSON.stringify({ title: 'x', chapters: [] }),
};

// What a script changes in every step of a manual: a note of `step_padding`
// characters, `action_count` more actions of `action_length` characters
// (answers as large, or fields and lists as long, as a test needs), and the
// image ids of `image_ids` in the steps' order (null keeps the step's own).
function reshapeSteps(manual, script) {
    const note = 'a'.repeat(script.step_padding ?? 0);
    const action = 'a'.repeat(script.action_length ?? 0);
    const steps = (manual?.chapters ?? []).flatMap((chapter) => chapter.steps);
    steps.forEach((step, index) => {
        if (script.step_padding > 0) step.notes.push(note);
        for (let n = 0; n < (script.action_count ?? 0); n += 1) step.actions.push(action);
        const id = script.image_ids?.[index];
        if (id !== undefined && id !== null) step.imageId = id;
    });
}

function candidatesReply(text) {
    return {
        candidates: [{ content: { role: 'model', parts: [{ text }] }, finishReason: 'STOP', index: 0 }],
        modelVersion: 'stand-in',
    };
}

// ------------------------------------------------------------------- routes

export function aiRoutes(state) {
    const ai = () => state.ai;

    return [
        {
            method: 'POST',
            path: '/api/ai/transcribe',
            async handle(req, res, bodyText, { raw }) {
                if (!openSession(state, req, res)) return;
                let form;
                try {
                    form = await new Response(raw, { headers: { 'content-type': req.headers['content-type'] ?? '' } }).formData();
                } catch {
                    sendError(res, 400, 'INVALID_FORM', 'multipart/form-data の本文が必要です');
                    return;
                }
                const file = form.get('file');
                if (!file || typeof file === 'string' || typeof form.get('model') !== 'string') {
                    sendError(res, 400, 'INVALID_FORM', 'file と model が必要です');
                    return;
                }
                const language = form.get('language');
                const spoken = language === 'en' ? 'This is the stand-in transcript' : 'これはスタンドインの文字起こしです';
                sendText(res, 200, ` ${spoken} (${file.size} bytes).\n`);
            },
        },
        {
            method: 'POST',
            path: '/api/ai/gemini/upload-session',
            handle(req, res, bodyText) {
                const session = openSession(state, req, res);
                if (!session) return;
                const body = jsonObject(bodyText);
                if (!body || !Number.isInteger(body.videoByteLength) || body.videoByteLength < 0) {
                    sendError(res, 400, 'INVALID_REQUEST', 'videoByteLength が必要です');
                    return;
                }
                const uploadId = hex();
                ai().uploads.set(uploadId, { session_id: session.session_id, byte_length: body.videoByteLength });
                sendJson(res, 200, { upload_url: `http://${req.headers.host}${UPLOAD_PATH}?upload_id=${uploadId}` });
            },
        },
        {
            method: 'PUT',
            path: UPLOAD_PATH,
            handle(req, res, bodyText, { raw }) {
                const uploadId = new URL(req.url, 'http://standin').searchParams.get('upload_id');
                const upload = ai().uploads.get(uploadId);
                if (!upload) {
                    sendError(res, 404, 'NOT_FOUND', 'アップロードセッションが見つかりません');
                    return;
                }
                if (req.headers['x-goog-upload-command'] !== 'upload, finalize' || req.headers['x-goog-upload-offset'] !== '0') {
                    sendError(res, 400, 'INVALID_UPLOAD', 'X-Goog-Upload-Command と X-Goog-Upload-Offset が必要です');
                    return;
                }
                if (raw.length !== upload.byte_length) {
                    sendError(res, 400, 'INVALID_UPLOAD', `${upload.byte_length} バイトの予定が ${raw.length} バイトでした`);
                    return;
                }
                ai().uploads.delete(uploadId);
                const id = hex();
                const file = {
                    name: `files/${id}`,
                    uri: `http://${req.headers.host}/v1beta/files/${id}`,
                    session_id: upload.session_id,
                    duration_sec: mp4DurationSec(raw) ?? UNKNOWN_DURATION_SEC,
                    polls: 0,
                };
                ai().files.set(file.name, file);
                sendJson(res, 200, { file: { name: file.name, uri: file.uri, state: fileState(file), sizeBytes: String(raw.length) } });
            },
        },
        {
            method: 'POST',
            path: '/api/ai/gemini/file-status',
            handle(req, res, bodyText) {
                if (!openSession(state, req, res)) return;
                const file = ai().files.get(jsonObject(bodyText)?.name);
                if (!file) {
                    sendError(res, 404, 'NOT_FOUND', 'ファイルが見つかりません');
                    return;
                }
                file.polls += 1;
                sendJson(res, 200, { name: file.name, uri: file.uri, state: fileState(file) });
            },
        },
        {
            method: 'POST',
            path: GENERATE_PATH,
            handle(req, res, bodyText, { kind, script }) {
                const session = openSession(state, req, res);
                if (!session) return;
                const model = req.headers['x-gemini-model'];
                const body = jsonObject(bodyText);
                if (typeof model !== 'string' || model === '' || !Array.isArray(body?.contents)) {
                    sendError(res, 400, 'INVALID_REQUEST', 'X-Gemini-Model と contents が必要です');
                    return;
                }
                const parts = body.contents[0]?.parts ?? [];
                const prompt = parts.filter((part) => typeof part?.text === 'string').map((part) => part.text).join('\n');
                let answer;
                if (kind === 'vision') {
                    answer = visionAnswer(prompt, script);
                } else {
                    const fileUri = parts.find((part) => part?.fileData)?.fileData?.fileUri;
                    const file = [...ai().files.values()].find((candidate) => candidate.uri === fileUri);
                    if (!file || file.session_id !== session.session_id) {
                        sendError(res, 404, 'NOT_FOUND', `ファイルが見つかりません: ${fileUri}`);
                        return;
                    }
                    if (fileState(file) !== 'ACTIVE') {
                        sendError(res, 400, 'FAILED_PRECONDITION', 'ファイルはまだ処理中です');
                        return;
                    }
                    const language = /MUST be written in ([A-Za-z]+)\./.exec(prompt)?.[1];
                    answer = kind === 'review'
                        ? reviewedManual(prompt)
                        : manualFor(file.duration_sec, language, script?.step_count ?? ai().config.step_count);
                    if (script) reshapeSteps(answer, script);
                }
                if (script?.answer === 'no_candidates') {
                    sendJson(res, 200, { candidates: [] });
                    return;
                }
                const form = ANSWER_FORMS[script?.answer] ?? ((text) => text);
                sendJson(res, 200, candidatesReply(form(JSON.stringify(answer, null, 2))));
            },
        },
    ];

    function fileState(file) {
        return file.polls >= ai().config.active_after_polls ? 'ACTIVE' : 'PROCESSING';
    }
}
