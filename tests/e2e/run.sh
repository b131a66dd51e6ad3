#!/usr/bin/env bash
# Runs the end-to-end suite under a virtual display and a private D-Bus
# session with an unlocked keyring (the account token lives there).
#   tests/e2e/run.sh [test files...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

if [ -z "${QV_E2E_INNER:-}" ]; then
    export QV_E2E_INNER=1
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

# gnome-keyring needs a non-empty password to create an unlocked login keyring.
eval "$(printf 'e2e-keyring\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true

if [ $# -eq 0 ]; then set -- *.test.mjs; fi
exec node --test --test-concurrency=1 "$@"
