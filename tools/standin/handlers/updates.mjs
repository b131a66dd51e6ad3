// The release description of the update feed. The stand-in offers nothing
// newer than the app, so a run against it checks for updates without
// reaching the makers' update host and finds none.

import { sendJson } from '../lib/http.mjs';

export const RELEASE_PATH = '/latest.json';

export const CURRENT_RELEASE = {
    version: '1.0.0',
    notes: 'The stand-in offers no update.',
    pub_date: '2026-01-01T00:00:00Z',
    platforms: {},
};

export function updateRoutes() {
    return [
        {
            method: 'GET',
            path: RELEASE_PATH,
            handle(req, res) { sendJson(res, 200, CURRENT_RELEASE); },
        },
    ];
}
