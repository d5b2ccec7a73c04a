#!/usr/bin/env bash
# The tests' virtual display does not regenerate when its last client leaves. Before a window
# manager holds a connection, every probe of wait-for-window-manager.sh is such a last client; a
# server that regenerated then refused the connections arriving meanwhile, and openbox failed now
# and then with "Failed to open the display". A regeneration clears the root window's properties,
# so a property set by one client and read by the next one tells whether it happened.
# Usage: virtual_display_test.sh [WRAPPER...]   (default: scripts/with-virtual-display.sh --)
set -uo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
if [ -z "${INSIDE_DISPLAY:-}" ]; then
  wrapper=("$@")
  [ ${#wrapper[@]} -gt 0 ] || wrapper=(bash "$scripts/with-virtual-display.sh" --)
  exec env INSIDE_DISPLAY=1 "${wrapper[@]}" bash "$0"
fi
xprop -root -f TOVRI_PROBE 8s -set TOVRI_PROBE kept
seen=""
for _ in $(seq 20); do  # a regenerating server refuses connections for a moment
  seen=$(xprop -root TOVRI_PROBE 2>/dev/null) && break
  sleep 0.1
done
echo "after the first client left, the root window says: ${seen:-(no answer)}"
[ "$seen" = 'TOVRI_PROBE(STRING) = "kept"' ]
