#!/usr/bin/env bash
# Builds the page and then the host, which embeds the built page. The npm
# install and the page build are skipped when their inputs are unchanged;
# their output is shown only when they fail.
#   tools/build.sh [build-folder [target...]]   (default: build, every target)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
targets=()
for target in "$@"; do targets+=(--target "$target"); done
source "$root/tools/node-env.sh"
qv_select_node

page="$root/page"
mkdir -p "$build"
build="$(cd "$build" && pwd)"  # the steps below change folders
# Two builds at once would write page/dist over each other.
exec 9>"$build/.build.lock"
flock 9
log="$build/page-build.log"

# Runs a step with its output kept in the log, shown only on failure.
quietly() {
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "failed: $*" >&2
        return 1
    fi
}

# A digest of the page's files that a step reads (all but its outputs), of
# the Node that runs it and of the build variables the page reads.
inputs_digest() {
    {
        node --version
        env | grep '^VITE_' | sort || true
        (cd "$page" && find "$@" -path ./node_modules -prune -o -path ./dist -prune -o -type f -print0 |
            sort -z | xargs -0 sha256sum)
    } | sha256sum | cut -d' ' -f1
}

install_stamp="$page/node_modules/.qv-install-digest"
install_digest="$(inputs_digest ./package.json ./package-lock.json)"
if [ "$(cat "$install_stamp" 2>/dev/null)" != "$install_digest" ]; then
    echo "== page: installing packages"
    (cd "$page" && quietly npm ci --no-audit --no-fund --no-update-notifier)
    echo "$install_digest" >"$install_stamp"
fi

# The install stamp lives in node_modules, so a fresh install also rebuilds.
build_stamp="$page/node_modules/.qv-build-digest"
build_digest="$(inputs_digest .)"
if [ "$(cat "$build_stamp" 2>/dev/null)" != "$build_digest" ] || [ ! -f "$page/dist/index.html" ]; then
    echo "== page: building"
    (cd "$page" && quietly npm run build)
    echo "$build_digest" >"$build_stamp"
fi

# A configured build folder reconfigures itself when a CMake file changes.
# The folders made here are mostly built once from scratch (run.sh on a new
# machine, test.sh in CI), so they are set up for that: each target's files
# compile in batches of a few, one compiler run per batch (a unity build),
# so the JSON library, GoogleTest and the templates used from them are
# compiled once per batch instead of once per file; and the debug info is
# line tables only (-g1, still enough for backtraces with files and lines)
# instead of full variable and type records. The code is the same -O2 code;
# the two together take well over half off the build. A folder configured
# by hand keeps CMake's own settings, which suit editing and rebuilding.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
fi
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
