#!/usr/bin/env bash
# Sets up a fresh machine, builds the app and runs it against the local
# stand-in of the makers' web API (sign-in codes appear in this terminal),
# which also answers the start-up update check.
# To use a real deployment instead: VELMAREN_API_URL=https://... tools/run.sh,
# or a .env file that defines VELMAREN_API_URL in the working folder or one
# of its parents (the app reads it itself; the stand-in is then not started).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

"$root/tools/install-deps.sh"
# Only the app and its .env reader: the test programs are tools/test.sh's
# business.
"$root/tools/build.sh" "$build" quorvalent quorvalent-dotenv
source "$root/tools/node-env.sh"
qv_select_node

source "$root/tools/dotenv.sh"

if [ -n "${VELMAREN_API_URL:-}" ]; then
    echo "Using the web API at $VELMAREN_API_URL" >&2
elif from_file="$(qv_dotenv_value "$build" VELMAREN_API_URL)"; then
    echo "Using the web API at $from_file, which .env names" >&2
else
    log="$(mktemp)"
    node "$root/tools/standin/server.mjs" --port 0 > >(tee "$log") 2>&1 &
    standin=$!
    trap 'kill $standin 2>/dev/null || true; rm -f "$log"' EXIT
    url=""
    for _ in $(seq 50); do
        url="$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$log" | head -1 || true)"
        [ -n "$url" ] && break
        sleep 0.1
    done
    if [ -z "$url" ]; then
        echo "The web API stand-in did not start" >&2
        exit 1
    fi
    export VELMAREN_API_URL="$url"
    export QV_TEST_UPDATER_ENDPOINT="$url/latest.json"
fi
"$build/quorvalent"
