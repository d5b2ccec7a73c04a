#!/bin/bash
# Prints, from one run, every cost a user's press or a tool's run has next to its floor, with the
# ratio and its goal: the engine and the registry in process (Google Benchmark, medians of three
# repetitions), tovri-tables against a plain read (whole processes, best of 15), and the start to
# the main window mapped against an empty Qt window on one private X display (medians of 21
# starts of each, taken in turn).
# Usage: bench/ratios.sh [BUILD_DIR]   (a Release build with -DTOVRI_BENCH=ON, see README.md)
# Needs Xvfb for the start-up rows (they are left out without it). Takes a few minutes.
set -euo pipefail
build=$(cd "${1:-build-rel}" && pwd)
work=$(mktemp -d)
xvfb=""
cleanup() {
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)" >&2

bench_json() {  # BINARY FILTER OUT: medians of three repetitions as JSON
  "$1" --benchmark_filter="$2" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$3" 2>/dev/null
}
echo "engine benchmarks ..." >&2
bench_json "$build/bench/xbase/bench_xbase" \
  'BM_(ReadFileAndSortPackedKeys|OpenWithRebuild|OpenChangedWithRebuild|FloorRecordWriteAndSync|Append|Put)/' \
  "$work/xbase.json"
echo "registry benchmarks ..." >&2
QT_QPA_PLATFORM=offscreen bench_json "$build/bench/registry/bench_registry" \
  '(BareTextWidget|OpenDialogList|TableOpen|TableOpenChanged|NextStep|NextStepFloor)/' \
  "$work/registry.json"

source "$(dirname "$0")/best_ms.sh"
echo "whole processes ..." >&2
"$build/bench/xbase/bench_xbase_table" make "$work/t" 100000
table="$work/t/Application.dbf"
"$build/src/tables/tovri-tables" reindex "$table" "$work/t/Application.idx"  # sound from here on
{
  echo "dd $(best_ms 15 dd if="$table" of=/dev/null bs=1M)"
  echo "dump $(best_ms 15 "$build/src/tables/tovri-tables" dump "$table")"
  echo "reindex $(best_ms 15 "$build/src/tables/tovri-tables" reindex "$table" "$work/t/Application.idx")"
} >"$work/process.txt"

: >"$work/startup.txt"
if command -v Xvfb >/dev/null; then
  echo "start-up on a private display ..." >&2
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  cp -r "$build/dataset/share" "$work/folder"
  # Both programs start as on a desktop, with a session bus: without one, the first program to
  # ask for it (Qt's screen-reader support does, as soon as a control gets its text) waits for
  # dbus-launch to start one.
  (
    cd "$work/folder"
    export DISPLAY=$display XDG_RUNTIME_DIR=$work
    # The two are started in turn, one start each a round, so that the machine's drift during
    # the measure falls on both alike.
    dbus-run-session -- bash -c '
      for round in $(seq 21); do
        "$1/bench/startup/bench_map_timer" 1 "$1/bench/startup/bench_empty_window" | sed -n 1p >>"$2/empty.ms"
        "$1/bench/startup/bench_map_timer" 1 "$1/src/app/tovri" | sed -n 1p >>"$2/tovri.ms"
        sleep 0.1
      done
      echo "empty $(sort -n "$2/empty.ms" | sed -n 11p)"
      echo "tovri $(sort -n "$2/tovri.ms" | sed -n 11p)"
    ' bash "$build" "$work" 2>/dev/null
  ) >"$work/startup.txt"
fi

/usr/bin/python3 - "$work" <<'EOF'
import json, sys
work = sys.argv[1]
ms = {}
for name in ("xbase", "registry"):
    for b in json.load(open(f"{work}/{name}.json"))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
            ms[b["run_name"]] = b["real_time"] * scale
for f in ("process", "startup"):
    for line in open(f"{work}/{f}.txt"):
        key, value = line.split()
        ms[f + ":" + key] = float(value)

def row(measure, value, floor_name, floor, goal):
    ratio = value / floor
    print(f"| {measure} | {value:.3g} ms | {floor_name}: {floor:.3g} ms | {ratio:.3g} | {goal} |")

print("| Measure | Ours | Floor | Ratio | Goal |")
print("|---|---:|---|---:|---|")
for n in ("10000", "100000"):
    row(f"Next step, {n}", ms[f"NextStep/{n}"], "seek + step + four fields into the form",
        ms[f"NextStepFloor/{n}"], "within 20 (and under 0.5 ms) at 100k")
    row(f"Next step, {n}, against a table open of changed files", ms[f"NextStep/{n}"],
        "open", ms[f"TableOpenChanged/{n}"], "at most 0.05 at 100k")
for n in ("10000", "100000"):
    for kind in ("Append", "Put"):
        row(f"{kind} with the index open, {n}", ms[f"BM_{kind}/{n}"],
            "record write + fdatasync", ms[f"BM_FloorRecordWriteAndSync/{n}"], "within 4 at 100k")
for n in ("10000", "100000"):
    row(f"Applications dialog opening with its list, {n}", ms[f"OpenDialogList/{n}"],
        "bare QPlainTextEdit taking the text", ms[f"BareTextWidget/{n}"],
        "20 ms at 10k; within 1.2 at 100k")
row("open with rebuild of changed files, 100000 (in process)", ms["BM_OpenChangedWithRebuild/100000"],
    "read + packed-key sort", ms["BM_ReadFileAndSortPackedKeys/100000"], "within 1.1")
row("open with rebuild of unchanged files, 100000 (in process)", ms["BM_OpenWithRebuild/100000"],
    "read + packed-key sort", ms["BM_ReadFileAndSortPackedKeys/100000"], "within 1.1")
row("tovri-tables dump, 100000 (whole process)", ms["process:dump"],
    "dd bs=1M to /dev/null", ms["process:dd"], "within 1.5")
row("tovri-tables reindex, sound index, 100000 (whole process)", ms["process:reindex"],
    "dd bs=1M to /dev/null", ms["process:dd"], "within 2")
if "startup:tovri" in ms:
    row("start to main window mapped", ms["startup:tovri"], "empty Qt 6 window",
        ms["startup:empty"], "within 1.3")
EOF
echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
