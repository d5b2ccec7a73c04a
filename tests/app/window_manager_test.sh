#!/usr/bin/env bash
# The program's windows under a real window manager (openbox on a virtual display), measured as a
# user would meet them: window_manager_test.py drives the real tovri and reads what the window
# manager and the X server say about its windows. Then the form engine's modal tests run on the
# same display, where activation comes from the window manager rather than at once.
# Usage: window_manager_test.sh PATH-TO-TOVRI DATASET-FOLDER PATH-TO-FORMS-MODAL-TEST SHOTS-FOLDER
set -euo pipefail
if [ -z "${INSIDE_XVFB:-}" ]; then
  exec env INSIDE_XVFB=1 bash "$(dirname "$0")/../../scripts/with-virtual-display.sh" \
    -screen 0 1280x1024x24 -dpi 96 -- bash "$0" "$@"
fi
tovri=$1 dataset=$2 modal_test=$3 shots=$4
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=xcb
scratch=$(mktemp -d)
wm=""
trap 'if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; fi; rm -rf "$scratch"' EXIT
# openbox once failed to take the display within 20 s on a machine loaded by the sanitizer run:
# the X server regenerated as a probe left and refused openbox's connection ("Failed to open the
# display"), which with-virtual-display.sh now prevents (-noreset). Its words are still kept, and a
# window manager that ended or never took the display is named and started again, three times at
# most.
for attempt in 1 2 3; do
  openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
  wm=$!
  if bash "$here/../../scripts/wait-for-window-manager.sh" 30 "$wm"; then
    break
  fi
  if kill -0 "$wm" 2>/dev/null; then
    echo "openbox (attempt $attempt) runs but has not taken the display; it said:" >&2
  else
    echo "openbox (attempt $attempt) ended before taking the display; it said:" >&2
  fi
  cat "$scratch/openbox.log" >&2
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  wm=""
  if [ "$attempt" = 3 ]; then
    exit 1
  fi
done
status=0
/usr/bin/python3 "$here/window_manager_test.py" --tovri "$tovri" --dataset "$dataset" \
  --work "$scratch" --shots "$shots" || status=$?
"$modal_test" --gtest_filter='ModalTest.*:KeyboardTest.*' || status=$?
exit $status
