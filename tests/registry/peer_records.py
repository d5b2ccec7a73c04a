#!/usr/bin/python3
"""The application table through xBase tools no one here wrote: `append` adds records to
Application.dbf in the current folder with python3-dbf, as another program would (no index is
touched); `read` prints every record with dbfread, one line per record in file order, fields
joined by '|', trailing blanks removed, records marked deleted left out. Bytes are cp1252.
Usage: peer_records.py append NAME CODE EMAIL REQUEST [NAME CODE EMAIL REQUEST ...]
       peer_records.py read"""
import sys

if len(sys.argv) >= 2 and sys.argv[1] == "append" and (len(sys.argv) - 2) % 4 == 0:
    import dbf

    table = dbf.Table("Application.dbf", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    values = sys.argv[2:]
    for i in range(0, len(values), 4):
        table.append(tuple(values[i:i + 4]))
    table.close()
elif sys.argv[1:] == ["read"]:
    import dbfread

    out = sys.stdout.buffer
    for record in dbfread.DBF("Application.dbf", encoding="cp1252"):
        out.write("|".join(str(value).rstrip(" ") for value in record.values()).encode("cp1252"))
        out.write(b"\n")
else:
    sys.exit(__doc__)
