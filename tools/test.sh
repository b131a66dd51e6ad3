#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite:
# the native tests (ctest), the page's unit tests (vitest) and the
# end-to-end suite on the real desktop binary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"

"$root/tools/install-deps.sh"
"$root/tools/build.sh" "$build"
source "$root/tools/node-env.sh"
qv_select_node

status=0
echo "== native tests"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" || status=1
echo "== page layers"
(cd "$root/page" && npm run --silent layers) || status=1
echo "== page tests"
(cd "$root/page" && npx vitest run) || status=1
echo "== end-to-end tests"
QV_APP_BINARY="$build/quorvalent" timeout 2400 "$root/tests/e2e/run.sh" || status=1
exit $status
