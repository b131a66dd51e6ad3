#!/usr/bin/env bash
# Whether tools/run.sh takes the web API from a .env: the file the app would
# load (the nearest regular file of that name) and whether it defines the
# address, for a table of folders under a scratch root.
set -uo pipefail
tools="$(cd "$(dirname "$0")/.." && pwd)"
source "$tools/dotenv.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

# case name | .env files as "folder:content" ("folder/" alone: a folder named .env) | start | expected
check() {
    local name="$1" layout="$2" start="$3" expected="$4" root="$scratch/$1"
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
    local got=no
    qv_dotenv_names_service "$root/$start" && got=yes
    if [ "$got" != "$expected" ]; then
        echo "FAIL [$name]: names the service: $got, expected $expected" >&2
        failures=$((failures + 1))
    fi
}

check in-the-working-folder 'a/b:VELMAREN_API_URL=https://api.example.com\n' a/b yes
check in-a-parent 'a:VELMAREN_API_URL=https://api.example.com\n' a/b yes
check exported 'a/b:  export VELMAREN_API_URL = "https://api.example.com"\n' a/b yes
check after-other-names 'a/b:# local\nOTHER=1\nVELMAREN_API_URL=http://127.0.0.1:9\n' a/b yes
check commented-out 'a/b:# VELMAREN_API_URL=https://api.example.com\n' a/b no
check another-name-only 'a/b:VELMAREN_API_URL_OLD=x\nMY_VELMAREN_API_URL=y\n' a/b no
check nearest-file-counts 'a/b:OTHER=1\n;a:VELMAREN_API_URL=https://api.example.com\n' a/b no
check a-folder-is-passed-over 'a/b/;a:VELMAREN_API_URL=https://api.example.com\n' a/b yes
check no-file '' a/b no

[ "$failures" -eq 0 ] && echo "dotenv: all cases passed"
exit $((failures > 0))
