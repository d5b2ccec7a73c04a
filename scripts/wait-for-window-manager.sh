#!/usr/bin/env bash
# Waits until a window manager has taken the display ($DISPLAY), so that what a test or a screenshot
# does next is handled by it rather than by the bare X server. A fixed sleep is not enough on a
# busy machine: openbox then starts after the first window is mapped, and keys sent to that window
# go nowhere. Given the window manager's process id, it stops as soon as that process has ended
# (it could not open the display, say) instead of waiting out the limit.
# Usage: wait-for-window-manager.sh [SECONDS [PID]]   (default 20; exit 1 when none appeared)
set -uo pipefail
limit=${1:-20}
wm=${2:-}
for _ in $(seq $((limit * 10))); do
  wmctrl -m >/dev/null 2>&1 && exit 0
  if [ -n "$wm" ] && ! kill -0 "$wm" 2>/dev/null; then
    echo "the window manager (process $wm) ended before it took the display ${DISPLAY:-(none)}" >&2
    exit 1
  fi
  sleep 0.1
done
echo "no window manager took the display ${DISPLAY:-(none)} within $limit s" >&2
exit 1
