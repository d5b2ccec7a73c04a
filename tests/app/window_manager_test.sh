#!/usr/bin/env bash
# The program's windows under a real window manager (openbox on a virtual display), measured as a
# user would meet them: window_manager_test.py drives the real tovri and reads what the window
# manager and the X server say about its windows. Then the form engine's modal tests run on the
# same display, where activation comes from the window manager rather than at once.
# Usage: window_manager_test.sh PATH-TO-TOVRI DATASET-FOLDER PATH-TO-FORMS-MODAL-TEST SHOTS-FOLDER
set -euo pipefail
if [ -z "${INSIDE_XVFB:-}" ]; then
  exec env INSIDE_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" bash "$0" "$@"
fi
tovri=$1 dataset=$2 modal_test=$3 shots=$4
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=xcb
scratch=$(mktemp -d)
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true; rm -rf "$scratch"' EXIT
bash "$here/../../scripts/wait-for-window-manager.sh"
status=0
/usr/bin/python3 "$here/window_manager_test.py" --tovri "$tovri" --dataset "$dataset" \
  --work "$scratch" --shots "$shots" || status=$?
"$modal_test" --gtest_filter='ModalTest.*:KeyboardTest.*' || status=$?
exit $status
