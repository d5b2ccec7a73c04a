#!/usr/bin/env bash
# Runs COMMAND on a virtual X server (Xvfb) of its own, with DISPLAY and XAUTHORITY set, and ends
# the server afterwards; the exit status is COMMAND's.
# -noreset: an X server regenerates itself each time its last client disconnects, and refuses or
# drops the connections that arrive meanwhile. Before the window manager holds its connection,
# every probe of wait-for-window-manager.sh is such a last client, and openbox, starting at the
# same moment, failed now and then with "Failed to open the display" (then no window manager
# took the display), or a program's connection broke.
# -displayfd: the server chooses a free display number itself and names it once it accepts
# connections; xvfb-run -a guesses one from the lock files in /tmp, and tests started side by
# side (ctest -j) race for the same numbers.
#   usage: with-virtual-display.sh [XVFB-ARGUMENT...] -- COMMAND [ARGUMENT...]
set -euo pipefail
server_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  server_args+=("$1")
  shift
done
if [ $# -lt 2 ]; then
  echo "usage: with-virtual-display.sh [XVFB-ARGUMENT...] -- COMMAND [ARGUMENT...]" >&2
  exit 2
fi
shift
scratch=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
# The server reads only the cookies of its file, whatever display they are written for; clients
# look theirs up by display number, which is known only once the server has chosen it.
cookie=$(mcookie)
touch "$scratch/server-auth" "$scratch/auth"
xauth -q -f "$scratch/server-auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
mkfifo "$scratch/number"
Xvfb -displayfd 3 -noreset -auth "$scratch/server-auth" "${server_args[@]}" 3>"$scratch/number" \
  >"$scratch/xvfb.log" 2>&1 &
server=$!
number=""
read -r -t 60 number <"$scratch/number" || true
if [ -z "$number" ]; then
  echo "Xvfb did not start; it said:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$scratch/auth" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
status=0
DISPLAY=:$number XAUTHORITY=$scratch/auth "$@" || status=$?
exit $status
