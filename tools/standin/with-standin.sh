#!/bin/sh
# Starts the web API stand-in on a free loopback port and runs a command
# (normally the app) with VELMAREN_API_URL and the update feed pointing at
# it. The stand-in's console, with the sign-in codes, is printed beside the
# command's output; the stand-in stops when the command ends.
#   with-standin.sh COMMAND [ARGS...]
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: with-standin.sh COMMAND [ARGS...]" >&2
    exit 2
fi
if ! command -v node >/dev/null 2>&1; then
    echo "with-standin.sh: node is not on the PATH (tools/install-deps.sh installs one)" >&2
    exit 1
fi

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
mkfifo "$work/console"
node "$here/server.mjs" --port "${STANDIN_PORT:-0}" >"$work/console" &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM

exec 3<"$work/console"
if ! read -r first <&3; then
    echo "with-standin.sh: the stand-in did not start" >&2
    exit 1
fi
echo "$first"
cat <&3 &

status=0
url="${first#standin listening on }"
VELMAREN_API_URL="$url" QV_TEST_UPDATER_ENDPOINT="$url/latest.json" "$@" || status=$?
exit "$status"
