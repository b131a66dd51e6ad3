// Small helpers shared by the handler modules: reading bodies and writing
// the web API's JSON replies and error records.

export function readBody(req) {
    return new Promise((resolve, reject) => {
        const chunks = [];
        req.on('data', (chunk) => chunks.push(chunk));
        req.on('end', () => resolve(Buffer.concat(chunks)));
        req.on('error', reject);
    });
}

export function sendJson(res, status, value) {
    const text = JSON.stringify(value);
    res.writeHead(status, {
        'content-type': 'application/json; charset=utf-8',
        'content-length': Buffer.byteLength(text),
    });
    res.end(text);
}

// The web API's refusal: {"error": {"code", "message"}}.
export function sendError(res, status, code, message) {
    sendJson(res, status, { error: { code, message } });
}

// The JSON object a request carried, or null when it is not one.
export function jsonObject(bodyText) {
    try {
        const value = JSON.parse(bodyText);
        return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
    } catch {
        return null;
    }
}

// The token of an "Authorization: Bearer <token>" header, or null.
export function bearerToken(req) {
    const header = req.headers.authorization;
    if (typeof header !== 'string') return null;
    const match = /^Bearer (.+)$/.exec(header);
    return match ? match[1] : null;
}
