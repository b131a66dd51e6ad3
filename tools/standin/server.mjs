// Local stand-in of the makers' web API: listens on loopback and speaks the
// sign-in and AI service session protocol and the AI proxy, and serves the
// update feed's release description, so the app can be run and tested
// without the real service. Each area of the API is one handler module.
//
//   node server.mjs [--port N] [--state FILE]
//     --port 0, the default, picks a free port; --state names the file that
//     keeps accounts, tokens and sessions across restarts (by default
//     quorvalent-standin/state.json in $XDG_STATE_HOME or ~/.local/state)

import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

import { aiRequestKind, aiRoutes } from './handlers/ai.mjs';
import { analyzeRoutes } from './handlers/analyze.mjs';
import { authRoutes } from './handlers/auth.mjs';
import { CONTROL_PREFIX, controlRoutes } from './handlers/control.mjs';
import { updateRoutes } from './handlers/updates.mjs';
import { readBody, sendError } from './lib/http.mjs';
import { createState, defaultStateFile, loadState, stateKeeper, takeScript } from './lib/state.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Bodies up to this size are kept as text in the request record; a video
// upload, or a long prompt, is recorded by its length alone.
const RECORDED_BODY_LIMIT = 1024 * 1024;

function pathOf(rawUrl) {
    const query = rawUrl.indexOf('?');
    return query < 0 ? rawUrl : rawUrl.slice(0, query);
}

function headerPairs(rawHeaders) {
    const pairs = [];
    for (let i = 0; i + 1 < rawHeaders.length; i += 2) pairs.push([rawHeaders[i].toLowerCase(), rawHeaders[i + 1]]);
    return pairs;
}

// Plays a scripted reply. Returns true when the reply is done, false when
// the script only delayed the request and normal handling goes on.
async function playScript(script, res) {
    if (script.delay_ms > 0) await sleep(script.delay_ms);
    if (script.drop_connection) {
        res.socket.destroy();
        return true;
    }
    if (script.status === null) return false;  // only delayed, or an answer form for the handler

    let body = '';
    let contentType = script.content_type;
    if (script.raw_body !== null) {
        body = script.raw_body;
        contentType ??= 'text/plain; charset=utf-8';
    } else if (script.body !== undefined) {
        body = JSON.stringify(script.body);
        contentType ??= 'application/json';
    }
    const bytes = Buffer.from(body, script.raw_encoding);
    const headers = { ...script.headers };
    if (contentType) headers['content-type'] = contentType;
    if (script.hold_body) {
        // The head, then nothing more while the connection stays open: a
        // proxy that hangs once it has answered.
        headers['content-length'] = bytes.length + 100;
        res.writeHead(script.status, headers);
        res.flushHeaders();
        return true;
    }
    if (script.cut_body) {
        headers['content-length'] = bytes.length + 100;
        res.writeHead(script.status, headers);
        res.write(bytes, () => res.socket.destroy());
        return true;
    }
    headers['content-length'] = bytes.length;
    res.writeHead(script.status, headers);
    res.end(bytes);
    return true;
}

// `stateFile` null keeps everything in memory.
export function startStandin({ port = 0, print = console.log, stateFile = null } = {}) {
    const state = createState();
    if (stateFile) loadState(state, stateFile);
    const keep = stateFile ? stateKeeper(stateFile) : () => {};
    const apiRoutes = [...authRoutes(state, print), ...analyzeRoutes(state), ...aiRoutes(state), ...updateRoutes()];
    const adminRoutes = controlRoutes(state);

    const server = createServer(async (req, res) => {
        // Before the body is read: a large upload's time on the wire is part of the request's.
        const receivedAt = Date.now();
        try {
            const raw = await readBody(req);
            const small = raw.length <= RECORDED_BODY_LIMIT;
            // A video upload's handler reads the bytes; a JSON body of any length is the handler's text.
            const json = /json/.test(req.headers['content-type'] ?? '');
            const body = small || json ? raw.toString('utf8') : '';
            const path = pathOf(req.url);
            const isControl = path.startsWith(CONTROL_PREFIX);
            const kind = aiRequestKind(path, body);
            let script = null;
            if (!isControl) {
                const record = {
                    method: req.method,
                    path: req.url,
                    kind,
                    headers: headerPairs(req.rawHeaders),
                    body: small ? body : null,
                    body_length: raw.length,
                    received_at: receivedAt,
                    replied_at: null,
                };
                state.requests.push(record);
                state.bodies.push(state.keepBodies ? raw : null);
                res.once('finish', () => (record.replied_at = Date.now()));
                state.counts.set(path, (state.counts.get(path) ?? 0) + 1);
                script = takeScript(state, path, kind);
                if (script && (await playScript(script, res))) return;
            }
            const routes = isControl ? adminRoutes : apiRoutes;
            const samePath = routes.filter((route) => route.path === path);
            const route = samePath.find((candidate) => candidate.method === req.method);
            if (route) {
                await route.handle(req, res, body, { raw, kind, script });
                if (req.method !== 'GET') keep(state);
            }
            else if (samePath.length > 0) sendError(res, 405, 'METHOD_NOT_ALLOWED', `${req.method} is not allowed on ${path}`);
            else sendError(res, 404, 'NOT_FOUND', `no endpoint ${path}`);
        } catch (error) {
            if (!res.headersSent) sendError(res, 500, 'STANDIN_FAILURE', String(error));
            else res.socket?.destroy();
        }
    });

    // A client may take an idle connection up again a moment after Node's
    // 5 s default would have closed it, on a busy machine more so; the reset
    // that follows would fail a request that did nothing wrong.
    server.keepAliveTimeout = 60_000;

    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => {
            const baseUrl = `http://127.0.0.1:${server.address().port}`;
            resolve({
                server,
                state,
                baseUrl,
                // Idle keep-alive connections would hold close() open for as
                // long as their clients keep them.
                close: () => new Promise((done) => { server.close(done); server.closeAllConnections(); }),
            });
        });
    });
}

function stateArgument(argv) {
    const index = argv.indexOf('--state');
    if (index < 0) return defaultStateFile();
    const file = argv[index + 1];
    if (!file) {
        console.error('standin: --state needs a file name');
        process.exit(2);
    }
    return file;
}

function portArgument(argv) {
    const index = argv.indexOf('--port');
    if (index < 0) return 0;
    const port = Number(argv[index + 1]);
    if (!Number.isInteger(port) || port < 0 || port > 65535) {
        console.error(`standin: --port needs a number from 0 to 65535, got ${argv[index + 1]}`);
        process.exit(2);
    }
    return port;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
    const argv = process.argv.slice(2);
    const { baseUrl, close } = await startStandin({ port: portArgument(argv), stateFile: stateArgument(argv) });
    console.log(`standin listening on ${baseUrl}`);
    const stop = () => close().then(() => process.exit(0));
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
}
