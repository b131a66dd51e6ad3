#!/usr/bin/env bash
# The packaging check refuses a program built without the page and passes
# the one this build folder embedded:
#   package_checks_test.sh <embed_assets program> <this build's assets_table.cpp>
set -euo pipefail
embed="$1"
built_table="$2"
checks="$(cd "$(dirname "$0")" && pwd)/package_checks.cmake"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

check() {  # <table> -> the check's exit status, its output in $scratch/out
    cmake -DCPACK_QV_ASSETS_TABLE="$1" -P "$checks" >"$scratch/out" 2>&1
}

expect_refused() {  # <what> <table> <expected text>
    if check "$2"; then
        echo "FAIL: $1: packed"
        failures=$((failures + 1))
    elif ! tr -s ' \n' ' ' <"$scratch/out" | grep -q "$3"; then
        echo "FAIL: $1: refused without saying why:"
        cat "$scratch/out"
        failures=$((failures + 1))
    fi
}

# The page this build folder embedded, as a package build of the same
# sources embeds it.
if ! check "$built_table"; then
    echo "FAIL: the embedded page of this build is refused:"
    cat "$scratch/out"
    failures=$((failures + 1))
fi

# No page build at all: the generator still writes a table, an empty one.
mkdir "$scratch/no-page"
"$embed" "$scratch/no-page" "$scratch/empty-out" 2>/dev/null
expect_refused "no page build" "$scratch/empty-out/assets_table.cpp" "built without the page"

# A page folder holding leftovers but no start file.
mkdir -p "$scratch/partial/assets"
echo 'console.log(1)' >"$scratch/partial/assets/index-1.js"
"$embed" "$scratch/partial" "$scratch/partial-out" 2>/dev/null
expect_refused "a page build without index.html" "$scratch/partial-out/assets_table.cpp" "built without the page"

expect_refused "no program built" "$scratch/none/assets_table.cpp" "build the program first"

[ "$failures" -eq 0 ] && echo "ok"
exit "$failures"
