#!/usr/bin/python3
"""Writes a table with an independent writer (python3-dbf, ogr2ogr or Perl's XBase), deleted records included,
and checks that our engine reads it record for record, checks it sound and indexes it in name
order. Usage: peer_write.py dbf|ogr2ogr|perl TOVRI_TABLES DIR
Exit 0: read as written; 1: a difference; 77: the writer is not installed."""
import csv
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source folder clean
from peer_common import ROWS, check_with_engine


def with_python_dbf(path):
    try:
        import dbf
    except ImportError:
        return False
    table = dbf.Table(path, "APPNAME C(60); REGCODE C(10)", codepage="cp1252", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    for _, name, code in ROWS:
        table.append((name, code))
    for n, (deleted, *_) in enumerate(ROWS):
        if deleted:
            dbf.delete(table[n])
    table.close()
    return True


def with_ogr2ogr(path):
    if not (shutil.which("ogr2ogr") and shutil.which("ogrinfo")):
        return False
    source = path[:-4] + ".csv"
    with open(source, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        writer.writerow(["APPNAME", "REGCODE"])
        writer.writerows([name, code] for _, name, code in ROWS)
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=CP1252", path, source],
                   check=True, capture_output=True)
    layer = os.path.basename(path)[:-4]
    for _, _, code in (row for row in ROWS if row[0]):
        subprocess.run(["ogrinfo", "-oo", "AUTO_REPACK=NO", path, "-dialect", "SQLite", "-sql",
                        f"DELETE FROM {layer} WHERE REGCODE = '{code}'"],
                       check=True, capture_output=True)
    return True


def with_perl_xbase(path):
    if not shutil.which("perl"):
        return False
    rows = path[:-4] + ".rows"
    with open(rows, "wb") as f:
        f.write(b"".join(f"{int(d)}|{name}|{code}\n".encode("cp1252") for d, name, code in ROWS))
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer_write.pl")
    return subprocess.run(["perl", script, path, rows]).returncode == 0


def main():
    peer, tool, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"written_by_{peer}.dbf")
    if os.path.exists(path):
        os.remove(path)
    if not {"dbf": with_python_dbf, "ogr2ogr": with_ogr2ogr, "perl": with_perl_xbase}[peer](path):
        print(f"SKIP: {peer} is not installed")
        return 77
    faults = check_with_engine(tool, path, ROWS, folder)
    for fault in faults:
        print(fault)
    print(f"{peer}: {len(ROWS)} records written, " + ("read as written" if not faults else "FAULTS"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
