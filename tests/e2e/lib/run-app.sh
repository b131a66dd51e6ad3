#!/usr/bin/env bash
# WebKitWebDriver starts this in place of the browser: it runs the app with
# the driver's arguments and records the app's exit code for the tests.
"$QV_APP_BINARY_REAL" "$@"
code=$?
[ -n "${QV_EXIT_FILE:-}" ] && echo "$code" > "$QV_EXIT_FILE"
exit "$code"
