#!/bin/bash
# Reads the same 100,000-record Application.dbf with our engine and with the peer readers on this
# machine, in one run, and prints the best of five wall-clock times of each and the ratio to the
# fastest peer (dbview, written in C).
# Usage: bench/compare_peers.sh [BUILD_DIR]   (a Release build, e.g. build-rel, see README.md)
set -euo pipefail
build=${1:-build-rel}
records=100000
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
"$build/bench/xbase/bench_xbase_table" make "$folder" "$records"
table="$folder/Application.dbf"

source "$(dirname "$0")/best_ms.sh"  # best of five runs below

printf '%-58s %10s\n' "reader ($records records, $(du -h "$table" | cut -f1) table)" "best ms"
row() { printf '%-58s %10s\n' "$1" "$2"; }
ours=$(best_ms 5 "$build/src/tables/tovri-tables" dump "$table")
row "ours: tovri-tables dump (open, every record in file order)" "$ours"
row "ours: open, rebuild the index, walk it reading every field" \
  "$(best_ms 5 "$build/bench/xbase/bench_xbase_table" read "$folder")"
fastest=""
if command -v dbview >/dev/null; then
  fastest=$(best_ms 5 dbview -b "$table")
  row "dbview -b (C)" "$fastest"
fi
if command -v dbf_dump >/dev/null; then row "dbf_dump (Perl XBase)" "$(best_ms 5 dbf_dump "$table")"; fi
if perl -MXBase -e1 2>/dev/null; then
  row "Perl XBase prepare_select_with_index (walk of our .idx)" "$(best_ms 5 perl -MXBase -e \
    '$t = XBase->new($ARGV[0]); $c = $t->prepare_select_with_index($ARGV[1]);
     while (my @r = $c->fetch) { print join("|", @r), "\n" }' "$table" "$folder/Application.idx")"
fi
if command -v ogrinfo >/dev/null; then row "ogrinfo -al -q (GDAL)" "$(best_ms 5 ogrinfo -ro -al -q "$table")"; fi
if /usr/bin/python3 -c 'import dbfread' 2>/dev/null; then
  row "python3-dbfread" "$(best_ms 5 /usr/bin/python3 -c \
    'import sys, dbfread; [r for r in dbfread.DBF(sys.argv[1])]' "$table")"
fi
if /usr/bin/python3 -c 'import dbf' 2>/dev/null; then
  row "python3-dbf" "$(best_ms 5 /usr/bin/python3 -c \
    'import sys, dbf; t = dbf.Table(sys.argv[1]); t.open(); [tuple(r) for r in t]' "$table")"
fi
if [[ -n $fastest ]]; then
  awk -v ours="$ours" -v peer="$fastest" \
    'BEGIN { printf "ratio dbview / ours (file order, whole table): %.2f\n", peer / ours }'
fi
