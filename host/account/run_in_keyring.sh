#!/bin/sh
# Runs a program inside a private D-Bus session with an unlocked
# gnome-keyring, so Secret Service tests never touch the user's own keyring.
#   run_in_keyring.sh PROGRAM [ARGS...]
set -eu

for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run_in_keyring.sh: $tool is not installed (install the packages dbus and gnome-keyring)" >&2
        exit 1
    fi
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/data" "$home/config" "$home/run"
chmod 700 "$home/run"

# The keyring files live in the throw-away home.
HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" \
    dbus-run-session -- sh -c '
        # --unlock reads the password of the login keyring from standard
        # input and creates that keyring, unlocked, when it is missing.
        printf "%s" "keyring-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
        exec "$@"
    ' run_in_keyring "$@"
