"""What the peer writers put into their tables, and how our engine must show it."""
import os
import subprocess

# (deleted, APPNAME, REGCODE) in file order, as text; the tables hold it in Windows-1252.
ROWS = [(False, "Café Ölmühle", "R-1"), (True, "zed deleted", "R-2"), (False, "élan", "R-3"),
        (False, "ÉLAN", "R-4"), (False, "Škoda", "R-5"), (True, "œuvre", "R-6"),
        (False, "A name longer than twenty-five characters", "R-7"), (False, "alpha", "R-8"),
        (False, "ALPHA", "R-9"), (False, "ÿes", "R-10")]


def expected_dump(rows):
    return b"".join((b"*" if d else b"") + "|".join(values).encode("cp1252") + b"\n"
                    for d, *values in rows)


def expected_index_dump(rows):
    """The dump in index order: upper-cased first 25 characters, then record number."""
    order = sorted(range(len(rows)), key=lambda i: (
        rows[i][1][:25].upper().ljust(25).encode("cp1252"), i))
    return expected_dump([rows[i] for i in order])


def check_with_engine(tool, table, rows, folder):
    """Dumps, checks and indexes the table with tovri-tables; returns the faults found."""
    faults = []
    run = lambda *args: subprocess.run([tool, *args], capture_output=True)
    dump = run("dump", table)
    if dump.returncode != 0 or dump.stdout != expected_dump(rows):
        faults.append(f"dump: {dump.returncode} {dump.stderr!r}\n{dump.stdout!r}\n"
                      f"expected {expected_dump(rows)!r}")
    check = run("check", table)
    if check.returncode != 0:
        faults.append(f"check: {check.returncode} {check.stderr!r}")
    index = os.path.join(folder, "peer.idx")
    made = run("reindex", table, index)
    walked = run("dump", table, index)
    if made.returncode != 0 or walked.stdout != expected_index_dump(rows):
        faults.append(f"index order: {made.stderr!r} {walked.stdout!r}")
    return faults
