#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring (a real Secret
# Service), under a fresh HOME, so that the tests never touch the user's own keyring.
set -euo pipefail
session_home=$(mktemp -d)
runtime_dir=$(mktemp -d)
chmod 700 "$runtime_dir"
export HOME=$session_home XDG_RUNTIME_DIR=$runtime_dir
export XDG_DATA_HOME=$session_home/.local/share XDG_CONFIG_HOME=$session_home/.config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
status=0
dbus-run-session -- sh -c 'echo -n tovri-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@" || status=$?
rm -rf "$session_home" "$runtime_dir"
exit $status
