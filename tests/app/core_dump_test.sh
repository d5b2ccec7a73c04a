#!/usr/bin/env bash
# The real program, started with core dumps allowed, turns them off for itself before anything
# else: its core limit is 0 (as /proc/PID/limits shows) and prctl(PR_GET_DUMPABLE), asked inside
# the running program through the debugger, answers 0, so no core file can hold the password.
# Usage: core_dump_test.sh PATH-TO-TOVRI
set -euo pipefail
tovri=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
ulimit -S -c unlimited
ulimit -H -c unlimited
# Stopped where the start has turned to the working folder: the main window is not up yet, and
# the core-dump settings are the ones the program runs with from then on.
report=$(QT_QPA_PLATFORM=offscreen gdb -batch -nx -q \
  -ex 'set breakpoint pending on' -ex 'break TidyWorkingFolder' -ex run \
  -ex 'printf "dumpable=%d\n", (int)prctl(3, 0, 0, 0, 0)' \
  -ex 'python import gdb; print([l for l in open("/proc/%d/limits" % gdb.selected_inferior().pid) if l.startswith("Max core file size")][0].split())' \
  -ex kill --args "$tovri" 2>&1)
echo "$report" | grep -E "dumpable=|Max" || true
status=0
echo "$report" | grep -qx "dumpable=0" || { echo "the program is still dumpable"; status=1; }
echo "$report" | grep -qF "['Max', 'core', 'file', 'size', '0', '0', 'bytes']" ||
  { echo "the program's core limit is not 0"; status=1; }
exit $status
