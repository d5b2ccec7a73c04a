#!/usr/bin/env bash
# Cross-builds the Qt-free core for 64-bit Windows with mingw-w64 and runs its tests under wine.
# What builds for Windows so far is listed in TARGETS; each test program runs once, whole (a wine
# process takes seconds to start, so one start per test case would cost minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build-windows}")
TARGETS=(os_test os_child_process_test)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRI_CORE_ONLY=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${TARGETS[@]}"

# A wine prefix of our own, so that the run neither needs nor changes the user's ~/.wine.
export WINEPREFIX="$dir/wine-prefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 || true  # one server for every program of the run
status=0
for target in "${TARGETS[@]}"; do
  program=$(find "$dir" -name "$target.exe" -print -quit)
  echo "-- $program under wine"
  wine "$program" --gtest_brief=1 || status=1
done
wineserver -k >/dev/null 2>&1 || true
exit $status
