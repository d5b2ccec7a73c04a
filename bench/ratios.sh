#!/bin/bash
# Prints, from one run, every cost a user's press or a tool's run has next to its floor, with the
# ratio and its goal. Everything is measured side by side, so that a change in the machine's load
# during the run falls on both sides of a ratio alike:
# - whole processes (tovri-tables against a plain read of the same table, the start to the main
#   window mapped against an empty Qt window) run in turn, A B A B ..., the ratio is taken pair by
#   pair and the median of the pairs' ratios is printed;
# - the engine's and the registry's benchmarks run in process with their floors, the repetitions
#   of all of them interleaved at random (Google Benchmark's random interleaving), the n-th run
#   of each paired with the n-th run of its floor; a Delete is timed right after its own floor.
# Usage: bench/ratios.sh [BUILD_DIR]   (a build with -DTOVRI_BENCH=ON, see README.md)
# Needs Xvfb for the start-up rows; stops when the virtual display does not start. Takes about
# a quarter of an hour (the tables of a million records are made once each).
set -euo pipefail
build=$(cd "${1:-build-rel}" && pwd)
pairs=${TOVRI_BENCH_PAIRS:-21}
repetitions=${TOVRI_BENCH_REPETITIONS:-7}
work=$(mktemp -d)
# The registry's runs below fill their tables once, here, and each takes them as they are.
export TOVRI_BENCH_TABLES=$work/tables
xvfb=""
cleanup() {
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)" >&2

interleaved_json() {  # BINARY FILTER OUT: every repetition, interleaved at random, as JSON
  "$1" --benchmark_filter="$2" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_format=json >"$3" 2>/dev/null
}
echo "engine benchmarks ..." >&2
interleaved_json "$build/bench/xbase/bench_xbase" \
  'BM_(ReadFileAndSortPackedKeys|OpenWithRebuild|OpenChangedWithRebuild|FloorRecordWriteAndSync|Append|Put)/(10000|100000)$' \
  "$work/xbase.json"
echo "registry benchmarks ..." >&2
export QT_QPA_PLATFORM=offscreen
interleaved_json "$build/bench/registry/bench_registry" \
  '(BareTextWidget|OpenDialogList|TableOpenChanged|NextStep|NextStepFloor|SaveOverRecord|SaveNewName)/(10000|100000|1000000)$' \
  "$work/registry.json"
# A Delete is paired with its floor inside the benchmark; memory is read in a process of its own.
"$build/bench/registry/bench_registry" --benchmark_filter='DeleteWithPack/(100000|1000000)/' \
  --benchmark_format=json >"$work/delete.json" 2>/dev/null
"$build/bench/registry/bench_registry" --benchmark_filter='OpenDialogList/1000000$' \
  --benchmark_format=json >"$work/memory.json" 2>/dev/null

# in_turn NAME RUNS A... -- B...: RUNS pairs, A then B, each line "A_ms B_ms" into NAME.pairs.
in_turn() {
  local name=$1 runs=$2
  shift 2
  local a=() b=()
  while [[ $1 != -- ]]; do a+=("$1"); shift; done
  shift
  b=("$@")
  for _ in $(seq "$runs"); do
    local t0 t1 t2
    t0=$(date +%s%N)
    "${a[@]}" >/dev/null 2>&1
    t1=$(date +%s%N)
    "${b[@]}" >/dev/null 2>&1
    t2=$(date +%s%N)
    echo "$(((t1 - t0) / 1000)) $(((t2 - t1) / 1000))" | awk '{ print $1 / 1000, $2 / 1000 }'
  done >"$work/$name.pairs"
}
echo "whole processes ..." >&2
tables=$build/src/tables/tovri-tables
for n in 100000 1000000; do
  "$build/bench/xbase/bench_xbase_table" make "$work/t$n" "$n"
  table=$work/t$n/Application.dbf
  "$tables" reindex "$table" "$work/t$n/Application.idx"  # sound from here on
  read_table=(dd if="$table" of=/dev/null bs=1M)
  in_turn "dump-$n" "$pairs" "$tables" dump "$table" -- "${read_table[@]}"
  in_turn "export-$n" "$pairs" "$tables" export-csv "$table" -- "${read_table[@]}"
  in_turn "reindex-$n" "$pairs" "$tables" reindex "$table" "$work/t$n/Application.idx" -- \
    "${read_table[@]}"
  rm -rf "$work/t$n"
done

if command -v Xvfb >/dev/null; then
  echo "start-up on a private display ..." >&2
  display_number=$((90 + RANDOM % 100))
  Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do
    [[ -S /tmp/.X11-unix/X$display_number ]] && break
    sleep 0.1
  done
  if [[ ! -S /tmp/.X11-unix/X$display_number ]] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "the virtual display :$display_number did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  cp -r "$build/dataset/share" "$work/folder"
  # Both programs start as on a desktop, with a session bus: without one, the first program to
  # ask for it (Qt's screen-reader support does, as soon as a control gets its text) waits for
  # dbus-launch to start one. The map timer gives each start's own figure.
  (
    cd "$work/folder"
    export DISPLAY=:$display_number XDG_RUNTIME_DIR=$work
    unset QT_QPA_PLATFORM
    dbus-run-session -- bash -c '
      for _ in $(seq "$3"); do
        tovri=$("$1/bench/startup/bench_map_timer" 1 "$1/src/app/tovri" | sed -n 1p)
        empty=$("$1/bench/startup/bench_map_timer" 1 "$1/bench/startup/bench_empty_window" | sed -n 1p)
        echo "$tovri $empty"
        sleep 0.1
      done
    ' bash "$build" "$work" "$pairs" 2>/dev/null
  ) >"$work/startup.pairs"
  if ! [[ -s $work/startup.pairs ]] || grep -q -- '-1' "$work/startup.pairs"; then
    echo "the start-up was not measured on :$display_number" >&2
    exit 1
  fi
fi

/usr/bin/python3 - "$work" <<'EOF'
import glob, json, os, statistics, sys
work = sys.argv[1]
runs = {}  # benchmark name -> its times in ms, in the order they ran
counters = {}
for name in ("xbase", "registry", "delete", "memory"):
    for b in json.load(open(f"{work}/{name}.json"))["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        key = b["run_name"].split("/iterations:")[0]
        runs.setdefault(key, []).append(b["real_time"] * scale)
        counters.setdefault(key, {}).update(
            {k: v for k, v in b.items()
             if k in ("floor_ms", "ratio", "resident_open_MB", "table_MB", "iterations")})
pairs = {}
for path in glob.glob(f"{work}/*.pairs"):
    rows = [line.split() for line in open(path) if line.strip()]
    pairs[os.path.basename(path)[:-6]] = [(float(a), float(b)) for a, b in rows]

def paired(a, b):  # the n-th run of each side together: medians and the median of the ratios
    n = min(len(a), len(b))
    return (statistics.median(a[:n]), statistics.median(b[:n]),
            statistics.median([x / y for x, y in zip(a[:n], b[:n])]), n)

def row(measure, ours, floor_name, floor, ratio, n, goal):
    print(f"| {measure} | {ours:.3g} ms | {floor_name}: {floor:.3g} ms | {ratio:.3g} | {n} | {goal} |")

def in_process(measure, a, floor_name, b, goal):
    if a in runs and b in runs:
        ours, floor, ratio, n = paired(runs[a], runs[b])
        row(measure, ours, floor_name, floor, ratio, n, goal)

def whole(measure, name, floor_name, goal):
    if name in pairs:
        a, b = zip(*pairs[name])
        ours, floor, ratio, n = paired(list(a), list(b))
        row(measure, ours, floor_name, floor, ratio, n, goal)

print("| Measure | Ours | Floor or other side | Ratio (median of pairs) | Pairs | Goal |")
print("|---|---:|---|---:|---:|---|")
for n in ("10000", "100000"):
    in_process(f"Next step, {n}", f"NextStep/{n}", "seek + step + four fields into the form",
               f"NextStepFloor/{n}", "within 20 (and under 0.5 ms) at 100k")
    in_process(f"Next step, {n}, against a table open of changed files", f"NextStep/{n}",
               "open", f"TableOpenChanged/{n}", "at most 0.05 at 100k")
for n in ("10000", "100000"):
    for kind in ("Append", "Put"):
        in_process(f"{kind} with the index open, {n}", f"BM_{kind}/{n}",
                   "record write + fdatasync", f"BM_FloorRecordWriteAndSync/{n}", "within 4 at 100k")
in_process("open with rebuild of changed files, 100000 (in process)",
           "BM_OpenChangedWithRebuild/100000", "read + packed-key sort",
           "BM_ReadFileAndSortPackedKeys/100000", "within 1.1")
in_process("open with rebuild of unchanged files, 100000 (in process)",
           "BM_OpenWithRebuild/100000", "read + packed-key sort",
           "BM_ReadFileAndSortPackedKeys/100000", "within 1.1")
for n in ("10000", "100000", "1000000"):
    in_process(f"Applications dialog opening with its list, {n}", f"OpenDialogList/{n}",
               "bare QPlainTextEdit taking the text", f"BareTextWidget/{n}",
               "20 ms at 10k; within 1.2 at 100k and 1M")
for kind, what in (("SaveOverRecord", "Save over a record"), ("SaveNewName", "Save of a new name")):
    for n in ("100000", "1000000"):
        in_process(f"{what}, {n}", f"{kind}/{n}", "the same at 10000", f"{kind}/10000",
                   "within 5 at 1M")
for n in ("100000", "1000000"):
    key = f"DeleteWithPack/{n}"
    if key in runs:
        c = counters[key]
        row(f"Delete with its pack, {n}", statistics.median(runs[key]),
            "copy of the table's bytes + one fdatasync", c["floor_ms"], c["ratio"],
            c["iterations"], "within 1.5")
memory = json.load(open(f"{work}/memory.json"))["benchmarks"]
if memory:
    m = memory[0]
    print(f"| memory with the dialog open, 1000000 | {m['resident_open_MB']:.0f} MB | table file "
          f"{m['table_MB']:.0f} MB + 100 MB: {m['table_MB'] + 100:.0f} MB | "
          f"{m['resident_open_MB'] / (m['table_MB'] + 100):.3g} | 1 | within 1 |")
for n in ("100000", "1000000"):
    whole(f"tovri-tables dump, {n} (whole process)", f"dump-{n}", "dd bs=1M to /dev/null",
          "within 1.3 (RelWithDebInfo)")
    whole(f"tovri-tables export-csv, {n} (whole process)", f"export-{n}",
          "dd bs=1M to /dev/null", "within 3")
    whole(f"tovri-tables reindex, sound index, {n} (whole process)", f"reindex-{n}",
          "dd bs=1M to /dev/null", "within 2 at 100k")
whole("start to main window mapped", "startup", "empty Qt 6 window", "within 1.3")
EOF
echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
