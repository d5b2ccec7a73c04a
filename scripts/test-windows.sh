#!/usr/bin/env bash
# Cross-builds the Qt-free core for 64-bit Windows with mingw-w64 and runs under wine what of it
# runs there so far: the tests of the operating-system layer and of the engine, and a
# tovri-tables scenario whose files and output must be byte for byte those of the Linux build.
#   bash scripts/test-windows.sh [BUILD-DIR] [LINUX-TOVRI-TABLES]
# Each test program runs once, whole: a wine process takes a second or more to start.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build-windows}")
linux_tables=$(realpath -m "${2:-build/src/tables/tovri-tables}")
# Each test program with the cases it leaves out under wine, and why:
# - LargeIndexCheckTest and ALargeTableIsDumpedWholeAndInOrder append 40000 and 66770 records
#   with two syncs each: their time is the disk's, as on Linux, and a few minutes of CI cannot
#   hold it.
RUN=(
  "os_test"
  "os_child_process_test"
  "xbase_index_entries_test"
  "xbase_calls_test"
  "xbase_between_opens_test"
  "xbase_badfile_test"
  "xbase_golden_test"
  "xbase_index_journal_test"
  "xbase_index_check_test|-*LargeIndexCheckTest*"
  "xbase_fault_test"
  "xbase_index_in_place_test"
  "tovri_tables_test|-ToolTest.ALargeTableIsDumpedWholeAndInOrder"
  # The desktop's registered programs: the shell's association for a scheme, asked without Qt.
  "services_desktop_handler_test"
  # Crash states replayed from recorded file calls of the engine's changes and of an import
  # (Perl's XBase, a Linux program, is left out there).
  "xbase_power_cut_test"
  "xbase_power_cut_import_test"
  # Two processes on one table, each this program started again; but for two writers that pack
  # while the other holds the table open: wine renames over a file another process holds only
  # with POSIX semantics, which it refuses, so that writer's pack fails (and says so).
  "xbase_lock_test|-TwoWritersTest.TwoProcessesSavingAtOnce*"
  # A writer killed before each of its file calls, on the smaller table: each kill starts four wine
  # processes (the writer, then check, reindex, check), so the kills at random moments and the
  # larger table are left to Linux.
  "xbase_crash_test|*KilledBeforeEachFileCall/12records"
)
BUILT=(tovri-tables os_child_echo)
for entry in "${RUN[@]}"; do BUILT+=("${entry%%|*}"); done

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRI_CORE_ONLY=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${BUILT[@]}"

# A wine prefix of our own, so that the run neither needs nor changes the user's ~/.wine. wine's
# helper processes keep what they inherit open: every program's output goes to a file.
export WINEPREFIX="$dir/wine-prefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 || true  # one server for every program of the run
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
status=0
for entry in "${RUN[@]}"; do
  target=${entry%%|*}
  filter=${entry#"$target"}
  program=$(find "$dir" -name "$target.exe" -print -quit)
  if wine "$program" --gtest_brief=1 ${filter:+"--gtest_filter=${filter#|}"} >"$dir/$target.log" 2>&1; then
    echo "ok: $target under wine: $(grep -o 'PASSED.*' "$dir/$target.log")"
  else
    echo "FAIL: $target under wine"
    cat "$dir/$target.log"
    status=1
  fi
done

# The scenario: the same commands on the same files by both builds. The table comes from the
# Linux build's import (é, €, quotes and commas); the Windows build reads, dumps, exports, checks
# and rebuilds it, and reports a missing index and bad arguments as the Linux build does.
windows_tables="$dir/src/tables/tovri-tables.exe"
scenario="$dir/scenario"
rm -rf "$scenario"
mkdir -p "$scenario/linux" "$scenario/windows"
printf 'APPNAME,REGCODE,VEMAIL,REQUEST\r\nCaf\xc3\xa9 Guide,CG-12,codes@cafe.example,Yes\r\n"Notes, Pro","NP ""7""",support@notes.example,No\r\nEuro \xe2\x82\xac,E-1,e@x.example,Yes\r\n' \
  >"$scenario/codes.csv"
(cd "$scenario/linux" && "$linux_tables" create . >/dev/null &&
  "$linux_tables" import-csv Application.dbf Application.idx ../codes.csv >/dev/null)
cp "$scenario/linux/"* "$scenario/windows/"
run_both() {  # NAME ARGS...: the command's exit status, output and error side by side
  local name=$1
  shift
  local rc=0
  (cd "$scenario/linux" && "$linux_tables" "$@" >"../$name.linux.out" 2>"../$name.linux.err") || rc=$?
  echo $rc >"$scenario/$name.linux.rc"
  rc=0
  (cd "$scenario/windows" && wine "$windows_tables" "$@" >"../$name.windows.out" 2>"../$name.windows.err") || rc=$?
  echo $rc >"$scenario/$name.windows.rc"
  for part in rc out; do
    if ! cmp -s "$scenario/$name.linux.$part" "$scenario/$name.windows.$part"; then
      echo "FAIL: tovri-tables $* differs on Windows ($part)"
      status=1
      return
    fi
  done
  echo "ok: tovri-tables $* (exit $(cat "$scenario/$name.windows.rc")) as on Linux"
}
# An import by each build into its own copy: its commit renames the new table over the live one,
# which Windows allows only once the process holds neither a handle nor a view of it.
printf 'APPNAME,REGCODE,VEMAIL,REQUEST\r\nCaf\xc3\xa9 Two,CG-13,codes@cafe.example,Yes\r\nEuro \xe2\x82\xac 2,E-2,e@x.example,No\r\n' \
  >"$scenario/more.csv"
run_both import import-csv Application.dbf Application.idx ../more.csv
# The activity log's entries, but for the time of day each was written.
if cmp -s <(sed 's/ [0-9:]*\r$//' "$scenario/linux/TOVRI.dat") \
  <(sed 's/ [0-9:]*\r$//' "$scenario/windows/TOVRI.dat"); then
  echo "ok: the import's log entries as on Linux"
else
  echo "FAIL: the import's log entries differ on Windows"
  status=1
fi
run_both dump-utf8 dump --utf8 Application.dbf Application.idx
run_both dump dump Application.dbf
run_both export export-csv Application.dbf Application.idx
run_both check check Application.dbf Application.idx
run_both reindex reindex Application.dbf Application.idx
(cd "$scenario/linux" && rm Application.idx) && (cd "$scenario/windows" && rm Application.idx)
run_both missing check Application.dbf Application.idx
run_both rebuild reindex Application.dbf Application.idx
run_both bad bogus
# Names the ANSI code page may not hold, given on the command line: a folder with é and €.
named="caf\xc3\xa9 \xe2\x82\xac"
named=$(printf "$named")
run_both named-create create "$named"
run_both named-import import-csv "$named/Application.dbf" "$named/Application.idx" ../codes.csv
run_both named-dump dump --utf8 "$named/Application.dbf" "$named/Application.idx"
# Paths of Windows's own kind: a drive letter and backslashes (wine's Z: is the root folder); the
# index rebuilt there is the Linux build's byte for byte.
mkdir -p "$scenario/windows/sub/dir" "$scenario/linux/sub/dir"
cp "$scenario/linux/Application.dbf" "$scenario/windows/sub/dir/"
cp "$scenario/linux/Application.dbf" "$scenario/linux/sub/dir/"
"$linux_tables" reindex "$scenario/linux/sub/dir/Application.dbf" \
  "$scenario/linux/sub/dir/Application.idx" >/dev/null
drive_path="Z:$(echo "$scenario/windows/sub/dir" | tr / '\\')"
if (cd "$scenario" && wine "$windows_tables" reindex "$drive_path\\Application.dbf" \
  "$drive_path\\Application.idx" >backslash.out 2>&1) &&
  cmp -s "$scenario/linux/sub/dir/Application.idx" "$scenario/windows/sub/dir/Application.idx"; then
  echo "ok: tovri-tables reindex $drive_path\\Application.dbf writes the Linux build's index"
else
  echo "FAIL: tovri-tables reindex with a drive and backslashes: $(cat "$scenario/backslash.out")"
  status=1
fi
# An import given such a path logs beside its table, as the Linux build does given its own path.
printf 'APPNAME,REGCODE,VEMAIL,REQUEST\r\nDrive Notes,DN-1,d@x.example,Yes\r\n' >"$scenario/drive.csv"
"$linux_tables" import-csv "$scenario/linux/sub/dir/Application.dbf" \
  "$scenario/linux/sub/dir/Application.idx" "$scenario/drive.csv" >/dev/null
if (cd "$scenario" && wine "$windows_tables" import-csv "$drive_path\\Application.dbf" \
  "$drive_path\\Application.idx" drive.csv >backslash-import.out 2>&1) &&
  [ ! -e "$scenario/TOVRI.dat" ] &&
  cmp -s <(sed 's/ [0-9:]*\r$//' "$scenario/linux/sub/dir/TOVRI.dat") \
    <(sed 's/ [0-9:]*\r$//' "$scenario/windows/sub/dir/TOVRI.dat"); then
  echo "ok: tovri-tables import-csv $drive_path\\Application.dbf logs beside the table"
else
  echo "FAIL: tovri-tables import-csv with a drive and backslashes: the log is not the Linux" \
    "build's beside the table: $(cat "$scenario/backslash-import.out")"
  status=1
fi
(cd "$scenario/windows" && wine "$windows_tables" create fresh >/dev/null 2>&1 &&
  "$linux_tables" create "$scenario/linux/fresh" >/dev/null)
for file in Application.dbf Application.idx User.dbf user.idx fresh/Application.dbf \
  fresh/Application.idx fresh/User.dbf fresh/user.idx "$named/Application.dbf" \
  "$named/Application.idx" "$named/User.dbf" "$named/user.idx"; do
  if cmp -s "$scenario/linux/$file" "$scenario/windows/$file"; then
    echo "ok: $file byte for byte as on Linux"
  else
    echo "FAIL: $file differs on Windows"
    status=1
  fi
done
exit $status
