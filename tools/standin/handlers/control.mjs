// The control API under /__standin/, for tests only: what the stand-in
// received, the codes it issued, and replies scripted for the next requests.

import { jsonObject, sendError, sendJson } from '../lib/http.mjs';
import { issueToken, normaliseEmail, resetState, userFor } from '../lib/state.mjs';

export const CONTROL_PREFIX = '/__standin/';

function parseScript(body) {
    if (!body || typeof body.path !== 'string') return null;
    return {
        path: body.path,
        status: Number.isInteger(body.status) ? body.status : null,
        body: 'body' in body ? body.body : undefined,          // sent as JSON
        raw_body: typeof body.raw_body === 'string' ? body.raw_body : null,
        raw_encoding: body.raw_encoding === 'latin1' ? 'latin1' : 'utf8',  // how raw_body becomes bytes
        content_type: typeof body.content_type === 'string' ? body.content_type : null,
        headers: body.headers && typeof body.headers === 'object' ? body.headers : {},
        delay_ms: Number.isInteger(body.delay_ms) ? body.delay_ms : 0,
        cut_body: body.cut_body === true,                      // close the connection mid-body
        hold_body: body.hold_body === true,                    // send the head, then nothing, and keep the connection
        drop_connection: body.drop_connection === true,        // close it without any reply
        times: Number.isInteger(body.times) && body.times > 0 ? body.times : 1,
        kind: typeof body.kind === 'string' ? body.kind : null,         // "analysis", "review" or "vision"
        answer: typeof body.answer === 'string' ? body.answer : null,   // a form of the generate answer
        vision_boxes: Array.isArray(body.vision_boxes) ? body.vision_boxes : null,  // the vision answer's list as it stands
        step_count: Number.isInteger(body.step_count) && body.step_count > 0 ? body.step_count : null,  // steps of this answer
        step_padding: Number.isInteger(body.step_padding) ? body.step_padding : 0,  // a note this long on every step
        action_count: Number.isInteger(body.action_count) ? body.action_count : 0,  // more actions on every step
        action_length: Number.isInteger(body.action_length) ? body.action_length : 0,  // of this many characters
        image_ids: Array.isArray(body.image_ids) ? body.image_ids : null,  // the steps' image ids in order
    };
}

export function controlRoutes(state) {
    const url = (req) => new URL(req.url, 'http://standin');
    return [
        {
            method: 'GET',
            path: '/__standin/requests',
            handle(req, res) { sendJson(res, 200, { requests: state.requests }); },
        },
        {
            method: 'POST',
            path: '/__standin/bodies',
            handle(req, res, bodyText) {
                state.keepBodies = jsonObject(bodyText)?.keep === true;
                sendJson(res, 200, { keep: state.keepBodies });
            },
        },
        {
            method: 'GET',
            path: '/__standin/bodies',
            handle(req, res) {
                const body = state.bodies[Number(url(req).searchParams.get('index') ?? NaN)];
                if (!body) {
                    sendError(res, 404, 'NO_BODY', 'no body kept for that request');
                    return;
                }
                res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length });
                res.end(body);
            },
        },
        {
            method: 'GET',
            path: '/__standin/counts',
            handle(req, res) { sendJson(res, 200, { counts: Object.fromEntries(state.counts) }); },
        },
        {
            method: 'GET',
            path: '/__standin/codes',
            handle(req, res) {
                const email = url(req).searchParams.get('email') ?? '';
                const issued = state.codes.get(normaliseEmail(email));
                if (!issued) {
                    sendError(res, 404, 'NO_CODE', `no code issued for ${email}`);
                    return;
                }
                sendJson(res, 200, { email: normaliseEmail(email), code: issued.code });
            },
        },
        {
            method: 'POST',
            path: '/__standin/tokens',
            handle(req, res, bodyText) {
                const body = jsonObject(bodyText);
                if (!body || typeof body.email !== 'string') {
                    sendError(res, 400, 'INVALID_REQUEST', 'email is required');
                    return;
                }
                const user = userFor(state, body.email);
                sendJson(res, 200, { token: issueToken(state, user), user });
            },
        },
        {
            method: 'POST',
            path: '/__standin/tokens/expire',
            handle(req, res, bodyText) {
                const entry = state.tokens.get(jsonObject(bodyText)?.token);
                if (!entry) {
                    sendError(res, 404, 'NO_TOKEN', 'unknown token');
                    return;
                }
                entry.expired = true;
                sendJson(res, 200, {});
            },
        },
        {
            method: 'GET',
            path: '/__standin/sessions',
            handle(req, res) { sendJson(res, 200, { sessions: [...state.sessions.values()] }); },
        },
        {
            method: 'POST',
            path: '/__standin/scripts',
            handle(req, res, bodyText) {
                const script = parseScript(jsonObject(bodyText));
                if (!script) {
                    sendError(res, 400, 'INVALID_SCRIPT', 'a script needs at least a path');
                    return;
                }
                state.scripts.push(script);
                sendJson(res, 200, { queued: state.scripts.length });
            },
        },
        {
            method: 'GET',
            path: '/__standin/ai',
            handle(req, res) { sendJson(res, 200, { config: state.ai.config, files: [...state.ai.files.values()] }); },
        },
        {
            method: 'POST',
            path: '/__standin/ai',
            handle(req, res, bodyText) {
                const body = jsonObject(bodyText) ?? {};
                for (const key of Object.keys(state.ai.config)) {
                    if (key in body) state.ai.config[key] = body[key];
                }
                sendJson(res, 200, { config: state.ai.config });
            },
        },
        {
            method: 'POST',
            path: '/__standin/reset',
            handle(req, res) {
                resetState(state);
                sendJson(res, 200, {});
            },
        },
    ];
}
