#!/usr/bin/env bash
# The real program, closed by the user right after start (Alt+F4 through a window manager on a
# virtual display), ends with exit code 0.
# Usage: exit_code_test.sh PATH-TO-TOVRI
set -euo pipefail
tovri=$1
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
if [ -z "${INSIDE_XVFB:-}" ]; then
  exec env INSIDE_XVFB=1 bash "$scripts/with-virtual-display.sh" -screen 0 1280x1024x24 -- \
    bash "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
openbox --sm-disable >"$folder/openbox.log" 2>&1 &
wm=$!
if ! bash "$scripts/wait-for-window-manager.sh" 20 "$wm"; then
  echo "openbox said:"
  cat "$folder/openbox.log"
  exit 1
fi
"$tovri" &
app=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^TOVRI$' | head -1)
# Alt+F4 is the window manager's key: it closes the active window, so the main window must be the
# active one first, as it is for a user who has just started the program.
for _ in $(seq 100); do
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && break
  xdotool windowactivate "$window" >/dev/null 2>&1 || true
  sleep 0.1
done
if [ "$(xdotool getactivewindow 2>/dev/null)" != "$window" ]; then
  echo "the main window never became the active window"
  kill "$app"
  exit 1
fi
xdotool key --clearmodifiers alt+F4
for _ in $(seq 100); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then
  echo "tovri did not end after Alt+F4"
  kill "$app"
  exit 1
fi
status=0
wait "$app" || status=$?
kill "$wm" 2>/dev/null || true
echo "tovri ended with exit code $status"
[ "$status" -eq 0 ]
