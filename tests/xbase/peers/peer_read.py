#!/usr/bin/python3
"""Reads the table peer_writer made with one independent reader and compares it, record for
record, with DIR/expected.txt. Usage: peer_read.py dbf|dbfread|ogrinfo|dbview DIR
Exit 0: same; 1: a difference (printed); 77: the reader is not installed."""
import os
import shutil
import subprocess
import sys

SKIP = 77


def expected(folder):
    """(deleted, [fields as bytes]) per record, in file order."""
    rows = []
    with open(os.path.join(folder, "expected.txt"), "rb") as f:
        for line in f.read().split(b"\n")[:-1]:
            deleted = line.startswith(b"*")
            rows.append((deleted, (line[1:] if deleted else line).split(b"|")))
    return rows


def with_python_dbf(path):
    try:
        import dbf
    except ImportError:
        return None
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    assert table.codepage.name == "cp1252", table.codepage
    rows = [(dbf.is_deleted(record), [value.rstrip(" ").encode("cp1252") for value in record])
            for record in table]
    table.close()
    return rows


def with_dbfread(path):
    try:
        import dbfread
    except ImportError:
        return None
    table = dbfread.DBF(path, load=True)  # the code page comes from the header's byte
    assert table.encoding == "cp1252", table.encoding
    encode = lambda record: [value.encode("cp1252") for value in record.values()]
    return ([(False, encode(r)) for r in table.records],
            [(True, encode(r)) for r in table.deleted])


def with_ogrinfo(path):
    if not shutil.which("ogrinfo"):
        return None
    out = subprocess.run(["ogrinfo", "-ro", "-al", "-q", path], check=True,
                         capture_output=True).stdout.decode("utf-8")
    rows = []
    for line in out.split("\n"):
        if line.startswith("OGRFeature("):
            rows.append((False, []))
        elif " (String) = " in line and rows:
            rows[-1][1].append(line.split(" (String) = ", 1)[1].encode("cp1252"))
        elif " (String) (null)" in line and rows:
            rows[-1][1].append(b"")
    return rows


def with_dbview(path):
    if not shutil.which("dbview"):
        return None
    out = subprocess.run(["dbview", "-D", "-b", "-d", "\x01", path], check=True,
                         capture_output=True).stdout
    rows = []
    for line in out.split(b"\n")[:-1]:
        fields = line.split(b"\x01")
        rows.append((fields[0] == b"*", [f.rstrip(b" ") for f in fields[1:-1]]))
    return rows


def main():
    peer, folder = sys.argv[1], sys.argv[2]
    path = os.path.join(folder, "Application.dbf")
    want = expected(folder)
    reader = {"dbf": with_python_dbf, "dbfread": with_dbfread, "ogrinfo": with_ogrinfo,
              "dbview": with_dbview}[peer]
    got = reader(path)
    if got is None:
        print(f"SKIP: {peer} is not installed")
        return SKIP
    if peer == "dbfread":  # it keeps live and deleted records apart
        want = ([row for row in want if not row[0]], [row for row in want if row[0]])
    if peer == "ogrinfo":  # OGR does not show records marked deleted
        want = [row for row in want if not row[0]]
    if got != want:
        flat_got = got if isinstance(got, list) else got[0] + got[1]
        flat_want = want if isinstance(want, list) else want[0] + want[1]
        print(f"{peer}: {len(flat_got)} records read, {len(flat_want)} expected")
        for n, (a, b) in enumerate(zip(flat_got, flat_want)):
            if a != b:
                print(f"first difference at {n + 1}: read {a!r}, expected {b!r}")
                break
        return 1
    count = len(want) if isinstance(want, list) else len(want[0]) + len(want[1])
    print(f"{peer}: {count} records read as written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
