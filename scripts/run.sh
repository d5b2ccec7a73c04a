#!/usr/bin/env bash
# Builds what the program needs (tovri, tovri-tables, the shipped data set and the manual pages,
# not the tests), installs it into build/install and starts it through its launcher,
# build/install/bin/tovri, in its working folder (TOVRI_HOME, default ~/.local/share/tovri, made
# from the shipped data set on first use).
# With no display, it shows the program on a virtual display instead, saves a screenshot of the
# main window and prints where it is. The build's own output goes to build/run.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
log=$root/build/run.log
started=$SECONDS
step() { printf '[%3ds] %s\n' "$((SECONDS - started))" "$*"; }
quietly() {
  if ! "$@" >>"$log" 2>&1; then
    echo "failed: $*" >&2
    tail -n 30 "$log" >&2
    echo "(the whole output is in $log)" >&2
    exit 1
  fi
}

step "installing the Debian packages TOVRI needs (skipped when they are there)"
bash scripts/install-deps.sh
mkdir -p build
: >"$log"
step "configuring the build in build/"
quietly cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "building tovri, tovri-tables and the data set ($(nproc) jobs; output in build/run.log)"
quietly cmake --build build -j "$(nproc)" --target tovri tovri-tables tovri_dataset tovri_docs
step "installing into build/install"
quietly cmake --install build --prefix build/install
launcher=$root/build/install/bin/tovri
step "tovri-tables is $root/build/install/bin/tovri-tables"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  step "starting TOVRI"
  exec "$launcher"
fi

step "no display found: showing TOVRI on a virtual display (Xvfb)"
shot=$root/build/screenshots/main-window.png
mkdir -p "$(dirname "$shot")"
bash scripts/with-virtual-display.sh -screen 0 1280x800x24 -- bash -c '
  openbox >/dev/null 2>&1 & wm=$!
  bash "$4/scripts/wait-for-window-manager.sh"
  "$1" & app=$!
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^TOVRI$" >/dev/null 2>&1 && break
    sleep 0.2
  done
  printf "[%3ds] the main window is shown\n" "$(($(date +%s) - $3))"
  sleep 2
  /usr/bin/import -window root "$2"
  kill "$app" "$wm"
  wait "$app" 2>/dev/null || true
' bash "$launcher" "$shot" "$(($(date +%s) - SECONDS + started))" "$root"
step "screenshot of the main window: $shot"
echo "To use TOVRI itself, run this command on a machine with a display (or over ssh -X)."
