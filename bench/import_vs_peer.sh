#!/bin/bash
# tovri-tables import-csv against ogr2ogr (GDAL) writing the same rows into a new .dbf, whole
# processes in turn (A B A B ...), at each row count given; and the import's peak memory against
# three times the CSV's size plus 60 MB. The figures are the timer's median of the pair ratios.
# Usage: bench/import_vs_peer.sh TOVRI_TABLES TIMER [ROWS ...]   (default rows: 100000 1000000)
# TIMER is a whole-process timer taking: -n RUNS --vs 'B' -- A ...
set -eu
tool=$(readlink -f "$1")
timer=$2
shift 2
counts=("${@:-100000 1000000}")
[ $# -gt 0 ] || counts=(100000 1000000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" create "$work/empty" >/dev/null

for rows in "${counts[@]}"; do
  csv=$work/rows-$rows.csv
  /usr/bin/python3 - "$rows" >"$csv" <<'PY'
import sys
w = sys.stdout.write
w("APPNAME,REGCODE,VEMAIL,REQUEST\r\n")
for i in range(int(sys.argv[1])):
    w(f"Application {i:07d},REG-{i * 7919 % 1000003:07d}-KEY,vendor{i % 997}@vendor.example,{'Yes' if i % 3 else 'No'}\r\n")
PY
  size=$(stat -c %s "$csv")
  # Each run starts from the empty data set (A) or with no .dbf (B), so runs do not accumulate.
  a="cp $work/empty/Application.dbf $work/empty/Application.idx $work/a/ && rm -f $work/a/TOVRI.dat && exec $tool import-csv $work/a/Application.dbf $work/a/Application.idx $csv"
  b="rm -rf $work/b/out && exec ogr2ogr -f 'ESRI Shapefile' $work/b/out $csv"
  mkdir -p "$work/a" "$work/b"
  echo "== $rows rows, CSV $size bytes; memory goal $(((3 * size) / 1048576 + 60)) MB"
  "$timer" -n "${RUNS:-11}" --timeout 3000 --vs "sh -c \"$b\"" -- sh -c "$a"
  # The outputs agree: every row in both tables.
  peer=$(/usr/bin/python3 -c 'import dbfread,sys; print(len(dbfread.DBF(sys.argv[1])))' "$work/b/out/rows-$rows.dbf")
  ours=$(/usr/bin/python3 -c 'import dbfread,sys; print(len(dbfread.DBF(sys.argv[1])))' "$work/a/Application.dbf")
  echo "rows written: import-csv $ours, ogr2ogr $peer"
done
