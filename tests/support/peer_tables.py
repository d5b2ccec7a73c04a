#!/ usr / bin / python3
"""Writes an empty Application.dbf or User.dbf into the current folder with python3-dbf, an xBase
writer no one here wrote, with the program's fields in the program's order but the text fields
as wide as asked (a table from another tool may be narrower than the program's own).
Usage: peer_tables.py application|user WIDTH"""
import sys

import dbf

LAYOUTS = {
  "application" : ("Application.dbf",
                   [ "APPNAME C({w})", "REGCODE C({w})", "VEMAIL C({w})", "REQUEST C(3)" ]),
                  "user" : ("User.dbf", [
                    "FNAME C({w})", "LNAME C({w})", "MYEMAIL C({w})", "PIN C(8)", "NEWPIN C(8)",
                    "SERVER C({w})", "PASSWORD C({w})"
                  ]),
}

if len(sys.argv) != 3 or sys.argv[1] not in LAYOUTS or not sys.argv[2].isdigit():
    sys.exit(__doc__)
name, fields = LAYOUTS[sys.argv[1]]
width = int(sys.argv[2])
table = dbf.Table(name, "; ".join(f.format(w=width) for f in fields), codepage="cp1252",
                  dbf_type="db3")
table.open(dbf.READ_WRITE)
table.close()
