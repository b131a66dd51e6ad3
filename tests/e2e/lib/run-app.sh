#!/usr/bin/env bash
# WebKitWebDriver starts this in place of the browser: it runs the app with
# the driver's arguments, tells the tests its process id, and records its
# exit code.
"$QV_APP_BINARY_REAL" "$@" &
app=$!
[ -n "${QV_PID_FILE:-}" ] && echo "$app" > "$QV_PID_FILE"
trap 'kill -TERM "$app" 2>/dev/null' TERM INT
wait "$app"
code=$?
# A trapped signal interrupts the first wait; wait again for the real code.
if kill -0 "$app" 2>/dev/null; then wait "$app"; code=$?; fi
[ -n "${QV_EXIT_FILE:-}" ] && echo "$code" > "$QV_EXIT_FILE"
exit "$code"
