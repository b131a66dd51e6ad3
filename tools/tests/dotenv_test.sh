#!/usr/bin/env bash
# What tools/run.sh takes from a .env: the file the app would load (the
# nearest regular file of that name) and what it gives VELMAREN_API_URL, for
# a table of folders under a scratch root and for the table of file contents
# in dotenv_cases.txt, which the app's own test reads too.
#   dotenv_test.sh PATH-TO-quorvalent-dotenv
set -uo pipefail
tools="$(cd "$(dirname "$0")/.." && pwd)"
source "$tools/dotenv.sh"
helper="${1:?usage: dotenv_test.sh PATH-TO-quorvalent-dotenv}"
build="$(cd "$(dirname "$helper")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

# What the script takes, as "value" or "-" for nothing.
taken() {
    local value
    if value="$(qv_dotenv_value "$build" VELMAREN_API_URL "$1")"; then
        printf '%s' "$value"
    else
        printf '%s' -
    fi
}

# case name | .env files as "folder:content" ("folder/" alone: a folder named .env) | start | expected
check_layout() {
    local name="$1" layout="$2" start="$3" expected="$4" root="$scratch/layout/$1"
    mkdir -p "$root/a/b"
    local entry
    IFS=';' read -ra entries <<<"$layout"
    for entry in "${entries[@]}"; do
        [ -z "$entry" ] && continue
        if [[ "$entry" == */ ]]; then
            mkdir -p "$root/${entry%/}/.env"
        else
            printf '%b' "${entry#*:}" >"$root/${entry%%:*}/.env"
        fi
    done
    local got
    got="$(taken "$root/$start")"
    if [ "$got" != "$expected" ]; then
        echo "FAIL [$name]: took '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}

url=https://api.example.com
check_layout in-the-working-folder "a/b:VELMAREN_API_URL=$url\n" a/b "$url"
check_layout in-a-parent "a:VELMAREN_API_URL=$url\n" a/b "$url"
check_layout nearest-file-counts "a/b:OTHER=1\n;a:VELMAREN_API_URL=$url\n" a/b -
check_layout a-folder-is-passed-over "a/b/;a:VELMAREN_API_URL=$url\n" a/b "$url"

# The shared table: one .env each, in a folder of its own.
cases=0
while IFS='|' read -r name content expected; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    folder="$scratch/cases/$name"
    mkdir -p "$folder"
    printf '%b' "$content" >"$folder/.env"
    got="$(taken "$folder")"
    if [ "$got" != "$expected" ]; then
        echo "FAIL [$name]: took '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
    cases=$((cases + 1))
done <"$tools/tests/dotenv_cases.txt"
if [ "$cases" -eq 0 ]; then
    echo "FAIL: no cases read from dotenv_cases.txt" >&2
    failures=$((failures + 1))
fi

# Nothing above the scratch root may answer for the no-file case, so it
# runs only where no .env lies on the way up.
if [ -z "$(d="$scratch"; while :; do [ -f "$d/.env" ] && echo y; [ "$d" = / ] && break; d="$(dirname "$d")"; done)" ]; then
    mkdir -p "$scratch/none"
    got="$(taken "$scratch/none")"
    [ "$got" = - ] || { echo "FAIL [no-file]: took '$got'" >&2; failures=$((failures + 1)); }
fi

[ "$failures" -eq 0 ] && echo "dotenv: all cases passed"
exit $((failures > 0))
