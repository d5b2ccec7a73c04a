#!/usr/bin/env bash
# The focus after a message box under a real window manager (openbox on a virtual display): there
# the dialog's activation comes back from the window manager after the box has closed, later than
# offscreen, and only then does the dialog's remembered focus come back.
# Usage: window_manager_focus_test.sh PATH-TO-REGISTRY-TESTS
set -euo pipefail
if [ -z "${INSIDE_XVFB:-}" ]; then
  exec env INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=xcb
log=$(mktemp)
openbox --sm-disable >"$log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; rm -f "$log"' EXIT
if ! bash "$here/../../scripts/wait-for-window-manager.sh" 30; then
  echo "openbox did not take the display; it said:" >&2
  cat "$log" >&2
  exit 1
fi
"$1" --gtest_filter='Rows/FocusAfterMessageTest.*'
