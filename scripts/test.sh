#!/usr/bin/env bash
# Installs what is needed, then builds and tests TOVRI twice: a normal build, and a build with
# AddressSanitizer and UndefinedBehaviorSanitizer in which any report fails the run. Between the
# two it drives the installed program on a virtual display and builds, checks and starts the
# Debian package. The tests run inside a private D-Bus session with a real Secret Service
# (gnome-keyring). With ccache installed, the compilers run through it, so a second run rebuilds
# only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"
  cmake --build "$dir" -j "$jobs"
  bash scripts/with-session.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

echo "== normal build =="
build_and_test build

echo "== screenshots of every dialog on a virtual display (build/screenshots) =="
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
  ctest --test-dir build --output-on-failure -R Screenshot

echo "== the installed program driven with the keyboard on a virtual display =="
bash tests/e2e/run.sh build

echo "== vendor e-mail of every mode through Claws Mail, each message saved as a draft =="
bash tests/mail/claws/run.sh build

echo "== the Debian package: built, validated, unpacked and started on a virtual display =="
bash scripts/check-package.sh build

echo "== the Debian package installed, started, removed and purged on a pristine Debian 12 =="
bash scripts/check-pristine-install.sh build

echo "== every window as a screen reader reads it, over a real accessibility bus =="
bash tests/e2e/run.sh build tests/a11y/walk.py

echo "== every window heard through Orca, compared with tests/a11y/orca_transcript.txt =="
bash tests/a11y/orca_run.sh build

echo "== the Qt-free core cross-built for Windows, its tests under wine (build-windows) =="
bash scripts/test-windows.sh build-windows build/src/tables/tovri-tables

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build_and_test build-asan -DTOVRI_SANITIZE=ON -DTOVRI_BENCH=OFF

echo "== fuzzing the xBase engine's table and index reader for a bounded time =="
cmake -S tests/xbase/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz
mkdir -p build-fuzz/corpus
build-fuzz/xbase_fuzz -max_total_time=60 -print_final_stats=1 build-fuzz/corpus tests/xbase/fuzz/corpus

echo "All tests passed."
