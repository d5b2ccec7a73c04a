#!/usr/bin/env bash
# Builds TOVRI, installs it into build/install and starts it from there in its working folder
# (TOVRI_HOME, default ~/.local/share/tovri, made from the shipped data set on first use).
# With no display, it shows the program on a virtual display instead, saves a screenshot of the
# main window and prints where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build --prefix build/install >/dev/null
launcher=$PWD/build/install/bin/tovri-start

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$launcher"
fi

echo "No display found: showing TOVRI on a virtual display (Xvfb)."
shot=$PWD/build/screenshots/main-window.png
mkdir -p "$(dirname "$shot")"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  openbox >/dev/null 2>&1 & wm=$!
  sleep 1
  "$1" & app=$!
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^TOVRI$" >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 2
  /usr/bin/import -window root "$2"
  kill "$app" "$wm"
  wait "$app" 2>/dev/null || true
' bash "$launcher" "$shot"
echo "Screenshot of the main window: $shot"
echo "To use TOVRI itself, run this command on a machine with a display (or over ssh -X)."
