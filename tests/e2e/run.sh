#!/usr/bin/env bash
# Runs the end-to-end suite under a virtual display and a private D-Bus
# session with an unlocked keyring (the account token lives there).
#   tests/e2e/run.sh [test files...]
#   tests/e2e/run.sh --bench bench/bridge.bench.mjs
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"

if [ -z "${QV_E2E_INNER:-}" ]; then
    export QV_E2E_INNER=1
    # A keyring of this run only: nothing from the user's own keyring or an
    # earlier run leaks into the tests, and nothing of theirs stays behind.
    QV_E2E_HOME="$(mktemp -d)"
    trap 'rm -rf "$QV_E2E_HOME"' EXIT
    export HOME="$QV_E2E_HOME" XDG_DATA_HOME="$QV_E2E_HOME/.local/share" XDG_RUNTIME_DIR="$QV_E2E_HOME/run"
    mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$here/run.sh" "$@"
    exit $?
fi

# gnome-keyring needs a non-empty password to create an unlocked login keyring.
eval "$(printf 'e2e-keyring\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true

# "--bench FILE" runs a benchmark script that prints its figures.
if [ "${1:-}" = "--bench" ]; then
    shift
    exec node "$@"
fi

if [ $# -eq 0 ]; then set -- *.test.mjs; fi
# A hung test must not hold the suite: each test file gets a time limit,
# which a file's slowest tests must fit on a busy two-core machine.
exec node --test --test-concurrency=1 --test-timeout=900000 "$@"
