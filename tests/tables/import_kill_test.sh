#!/bin/bash
# An import killed at each of its system calls that change files (a real SIGKILL, delivered by
# strace's fault injection as the call is entered), then the next tovri-tables command: the
# table, its index and the activity log are all as before the import, or all hold every row and
# its entry. A peer (python3-dbfread) reads the same rows as the dump. Leftovers are removed.
# Usage: import_kill_test.sh TOVRI_TABLES
set -u
tool=$1
rows=${ROWS:-6000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The log's bytes with each entry's date and time masked: runs differ only there.
masked_log() { sed -E 's/[0-9]{2}-[0-9]{2}-[0-9]{4}   [0-9]{2}:[0-9]{2}:[0-9]{2}/STAMP/g' "$1/TOVRI.dat"; }
state() {
  (cd "$1" && "$tool" dump Application.dbf Application.idx) | md5sum
  masked_log "$1" | md5sum
}
peer_count() {
  /usr/bin/python3 -c 'import dbfread,sys; print(len(list(dbfread.DBF(sys.argv[1], char_decode_errors="strict", encoding="cp1252"))))' "$1/Application.dbf"
}

base=$work/base
mkdir "$base"
(cd "$base" && "$tool" create . >/dev/null &&
  printf 'APPNAME,REGCODE,VEMAIL,REQUEST\r\nExisting,E-0,e@x.example,No\r\n' >one.csv &&
  "$tool" import-csv Application.dbf Application.idx one.csv >/dev/null) || {
  echo "cannot make the starting folder"
  exit 1
}
/usr/bin/python3 - "$rows" >"$work/rows.csv" <<'PY'
import sys
sys.stdout.write("APPNAME,REGCODE,VEMAIL,REQUEST\r\n")
for i in range(int(sys.argv[1])):
    sys.stdout.write(f"App {i:06d},CODE-{i},v{i}@x.example,{'Yes' if i % 2 else 'No'}\r\n")
PY

before=$(state "$base")
cp -a "$base" "$work/full"
(cd "$work/full" && "$tool" import-csv Application.dbf Application.idx "$work/rows.csv" >/dev/null) ||
  fail "the import without a kill failed"
after=$(state "$work/full")
[ "$before" != "$after" ] || fail "the import changed nothing"

cases=0
for call in openat write pwrite64 fsync fdatasync fallocate flock rename unlink; do
  # How often an import without a kill makes the call.
  rm -rf "$work/count"
  cp -a "$base" "$work/count"
  (cd "$work/count" && strace -f -qq -e trace="$call" -o "$work/calls" \
    "$tool" import-csv Application.dbf Application.idx "$work/rows.csv" >/dev/null 2>&1)
  count=$(grep -c "$call(" "$work/calls")
  for ((n = 1; n <= count; n++)); do
    cases=$((cases + 1))
    folder=$work/case
    rm -rf "$folder"
    cp -a "$base" "$folder"
    (cd "$folder" && strace -f -qq -o /dev/null -e trace="$call" \
      -e inject="$call:signal=SIGKILL:when=$n" \
      "$tool" import-csv Application.dbf Application.idx "$work/rows.csv" >/dev/null 2>&1)
    status=$?
    [ "$status" -ne 0 ] || fail "$call #$n: the import was not killed"
    # The next command of tovri-tables completes or discards what the kill left.
    check=$(cd "$folder" && "$tool" check Application.dbf Application.idx 2>&1) ||
      fail "$call #$n: check after the kill: $check"
    now=$(state "$folder")
    if [ "$now" != "$before" ] && [ "$now" != "$after" ]; then
      fail "$call #$n: table, index and log are neither as before nor as after the import"
    fi
    dumped=$(cd "$folder" && "$tool" dump Application.dbf | wc -l)
    [ "$(peer_count "$folder")" = "$dumped" ] || fail "$call #$n: the peer reads another count"
    leftovers=$(find "$folder" -name '*.import-*')
    [ -z "$leftovers" ] || fail "$call #$n: left behind: $leftovers"
  done
done
[ "$cases" -gt 20 ] || fail "only $cases kill points were tried"
echo "$cases kill points, $failures failures"
[ "$failures" -eq 0 ]
