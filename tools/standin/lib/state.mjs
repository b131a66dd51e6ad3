// Everything the stand-in remembers. Accounts, tokens and sessions are
// kept in a small state file as well, as the service it stands for keeps
// them, so a restart of the stand-in does not sign anyone out; codes,
// recorded requests, scripts and the AI proxy's uploads live in memory only.

import { randomBytes, randomInt } from 'node:crypto';
import { chmodSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { dirname, join } from 'node:path';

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

// ------------------------------------------------------------ the state file

// The user's state folder, as the XDG base directories name it.
export function defaultStateFile(env = process.env) {
    const base = env.XDG_STATE_HOME && env.XDG_STATE_HOME.startsWith('/') ? env.XDG_STATE_HOME : join(homedir(), '.local/state');
    return join(base, 'quorvalent-standin', 'state.json');
}

// What of the state outlives the process, as JSON text: tokens name their
// user by the address, so the one user record is shared again on reading.
function persistedText(state) {
    return JSON.stringify({
        users: [...state.users.values()],
        tokens: [...state.tokens].map(([token, entry]) => ({ token, email: entry.user.email, expired: entry.expired })),
        sessions: [...state.sessions.values()],
    });
}

// Reads the kept accounts, tokens and sessions into a fresh state. A file
// that is missing starts empty; one that cannot be read is named, left as
// it is until the next change replaces it, and the stand-in starts empty.
export function loadState(state, file, warn = console.error) {
    let kept;
    try {
        kept = JSON.parse(readFileSync(file, 'utf8'));
    } catch (error) {
        if (error.code !== 'ENOENT') warn(`standin: the state file ${file} could not be read, starting empty: ${error.message}`);
        return;
    }
    for (const user of kept.users ?? []) state.users.set(user.email, { id: user.id, email: user.email });
    for (const { token, email, expired } of kept.tokens ?? []) {
        const user = state.users.get(email);
        if (user) state.tokens.set(token, { user, expired: expired === true });
    }
    for (const session of kept.sessions ?? []) state.sessions.set(session.session_id, { ...session });
}

// Writes the kept part when it changed since the last write: owner-only,
// in a folder of the owner's own, replaced whole so a crash leaves the
// old file or the new one.
export function stateKeeper(file) {
    let written = null;
    return (state) => {
        const text = persistedText(state);
        if (text === written) return;
        const folder = dirname(file);
        mkdirSync(folder, { recursive: true, mode: 0o700 });
        chmodSync(folder, 0o700);
        const staged = `${file}.${process.pid}.tmp`;
        writeFileSync(staged, text, { mode: 0o600 });
        chmodSync(staged, 0o600);
        renameSync(staged, file);
        written = text;
    };
}
