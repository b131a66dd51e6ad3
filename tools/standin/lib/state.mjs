// Everything the stand-in remembers. It lives in memory only: a restart
// forgets every code, token and session.

import { randomBytes, randomInt } from 'node:crypto';

import { defaultAiConfig } from '../handlers/ai.mjs';

export const CODE_LIFETIME_SEC = 600;

export function createState() {
    return {
        codes: new Map(),     // normalised e-mail -> { code, expiresAt }
        users: new Map(),     // normalised e-mail -> { id, email }
        tokens: new Map(),    // token -> { user, expired }
        sessions: new Map(),  // session id -> { session_id, user_id, minutes, status }
        requests: [],         // every request outside the control API, in arrival order
        keepBodies: false,    // whether the whole bodies of later requests are kept, for replaying them
        bodies: [],           // each request's whole body when kept, else null; same order as requests
        counts: new Map(),    // path -> number of requests
        scripts: [],          // scripted replies waiting for their path
        ai: {
            config: defaultAiConfig(),
            uploads: new Map(),  // upload id -> { session_id, byte_length }
            files: new Map(),    // file name -> { name, uri, session_id, duration_sec, polls }
        },
    };
}

export function resetState(state) {
    Object.assign(state, createState());
}

// The account API's own spelling of an address: trimmed and in lower case,
// so clients can see that the reply's form wins over what they sent.
export function normaliseEmail(email) {
    return email.trim().toLowerCase();
}

export function issueCode(state, email) {
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    state.codes.set(normaliseEmail(email), { code, expiresAt: Date.now() + CODE_LIFETIME_SEC * 1000 });
    return code;
}

export function userFor(state, email) {
    const key = normaliseEmail(email);
    let user = state.users.get(key);
    if (!user) {
        user = { id: `usr_${state.users.size + 1}`, email: key };
        state.users.set(key, user);
    }
    return user;
}

export function issueToken(state, user) {
    const token = `standin.${randomBytes(24).toString('base64url')}`;
    state.tokens.set(token, { user, expired: false });
    return token;
}

export function newSessionId() {
    return `as_${randomBytes(8).toString('hex')}`;
}

// The scripted reply queued for this path (and, when the script names one,
// this kind of generate request), taken off the queue, or null.
export function takeScript(state, path, kind) {
    const index = state.scripts.findIndex((script) => script.path === path && (script.kind === null || script.kind === kind));
    if (index < 0) return null;
    const script = state.scripts[index];
    script.times -= 1;
    if (script.times <= 0) state.scripts.splice(index, 1);
    return script;
}
