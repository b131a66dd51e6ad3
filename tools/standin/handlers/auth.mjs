// Sign-in by e-mail code: send-code issues a six-digit code (printed to the
// console, since the stand-in sends no mail), verify-code trades it for a
// session token.

import { jsonObject, sendError, sendJson } from '../lib/http.mjs';
import { CODE_LIFETIME_SEC, issueCode, issueToken, normaliseEmail, userFor } from '../lib/state.mjs';

export function authRoutes(state, print) {
    return [
        {
            method: 'POST',
            path: '/api/auth/send-code',
            handle(req, res, bodyText) {
                const body = jsonObject(bodyText);
                if (!body || typeof body.email !== 'string' || !body.email.includes('@')) {
                    sendError(res, 400, 'INVALID_EMAIL', 'メールアドレスが正しくありません');
                    return;
                }
                const code = issueCode(state, body.email);
                print(`standin: sign-in code for ${normaliseEmail(body.email)}: ${code}`);
                sendJson(res, 200, { message: 'Verification code sent', expires_in: CODE_LIFETIME_SEC });
            },
        },
        {
            method: 'POST',
            path: '/api/auth/verify-code',
            handle(req, res, bodyText) {
                const body = jsonObject(bodyText);
                if (!body || typeof body.email !== 'string' || typeof body.code !== 'string') {
                    sendError(res, 400, 'INVALID_REQUEST', 'email と code が必要です');
                    return;
                }
                const key = normaliseEmail(body.email);
                const issued = state.codes.get(key);
                if (!issued || issued.code !== body.code) {
                    sendError(res, 400, 'INVALID_CODE', '認証コードが正しくありません');
                    return;
                }
                state.codes.delete(key);
                if (issued.expiresAt < Date.now()) {
                    sendError(res, 400, 'CODE_EXPIRED', '認証コードの有効期限が切れています');
                    return;
                }
                const user = userFor(state, body.email);
                sendJson(res, 200, { token: issueToken(state, user), user });
            },
        },
    ];
}
