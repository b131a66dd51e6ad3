// AI service sessions: start opens a session for the bearer token's user,
// finish closes it after a finished analysis, refund cancels it.

import { bearerToken, jsonObject, sendError, sendJson } from '../lib/http.mjs';
import { newSessionId } from '../lib/state.mjs';

// The signed-in user of the request, or null after the refusal was sent.
function authorisedUser(state, req, res) {
    const token = bearerToken(req);
    if (token === null) {
        sendError(res, 401, 'UNAUTHORIZED', 'Authorization ヘッダーがありません');
        return null;
    }
    const entry = state.tokens.get(token);
    if (!entry) {
        sendError(res, 401, 'TOKEN_INVALID', 'トークンが無効です');
        return null;
    }
    if (entry.expired) {
        sendError(res, 401, 'TOKEN_EXPIRED', 'トークンの有効期限が切れています');
        return null;
    }
    return entry.user;
}

function closeSession(state, nextStatus) {
    return (req, res, bodyText) => {
        const user = authorisedUser(state, req, res);
        if (!user) return;
        const body = jsonObject(bodyText);
        if (!body || typeof body.session_id !== 'string') {
            sendError(res, 400, 'INVALID_REQUEST', 'session_id が必要です');
            return;
        }
        const session = state.sessions.get(body.session_id);
        if (!session) {
            sendError(res, 404, 'SESSION_NOT_FOUND', 'セッションが見つかりません');
            return;
        }
        if (session.user_id !== user.id) {
            sendError(res, 403, 'FORBIDDEN', '他のユーザーのセッションです');
            return;
        }
        if (session.status !== 'open') {
            sendError(res, 409, 'SESSION_CLOSED', `セッションは既に ${session.status} です`);
            return;
        }
        session.status = nextStatus;
        sendJson(res, 200, { session_id: session.session_id, status: session.status });
    };
}

export function analyzeRoutes(state) {
    return [
        {
            method: 'POST',
            path: '/api/analyze/start',
            handle(req, res, bodyText) {
                const user = authorisedUser(state, req, res);
                if (!user) return;
                const body = jsonObject(bodyText);
                if (!body || !Number.isInteger(body.minutes) || body.minutes < 1) {
                    sendError(res, 400, 'INVALID_MINUTES', 'minutes は1以上の整数です');
                    return;
                }
                // A client that went away before the answer (killed while a
                // script held the start back) never learned the id: nothing opens.
                if (req.socket.destroyed) return;
                const session = { session_id: newSessionId(), user_id: user.id, minutes: body.minutes, status: 'open' };
                state.sessions.set(session.session_id, session);
                sendJson(res, 200, { session_id: session.session_id, minutes: session.minutes, status: session.status });
            },
        },
        { method: 'POST', path: '/api/analyze/finish', handle: closeSession(state, 'finished') },
        { method: 'POST', path: '/api/analyze/refund', handle: closeSession(state, 'refunded') },
    ];
}
