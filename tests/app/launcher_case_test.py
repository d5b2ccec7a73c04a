"""The launcher with a working folder copied from a system that spells its files in capitals.

The folder holds APPLICATION.DBF, USER.DBF ... with records, and a backup of them in BNG. The
program finds its files without regard to letter case, so the launcher must add none of the
shipped data set's files beside them, and a Backup through the real Databases dialog must copy
the user's records, not empty tables, over the user's backup.
Run by tests/e2e/run.sh (it gives --prefix, --work and --shots).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import session as e2e  # noqa: E402  (the keyboard driver of the end-to-end run)

# The tables as another system spells them, and the names the program and its data set use.
UPPER_CASE = {"Application.dbf": "APPLICATION.DBF", "Application.idx": "APPLICATION.IDX",
              "User.dbf": "USER.DBF", "user.idx": "USER.IDX", "Template.txt": "TEMPLATE.TXT",
              "Email Test Template.txt": "EMAIL TEST TEMPLATE.TXT"}
APPLICATIONS_CSV = ("APPNAME,REGCODE,VEMAIL,REQUEST\r\n"
                    "Tide Tables,TT-4411-XK,sales@tides.example,Yes\r\n"
                    "Notes Pro,NP-0087,support@notes.example,No\r\n")
USER_CSV = ("FNAME,LNAME,MYEMAIL,PIN,NEWPIN,SERVER,PASSWORD\r\n"
            "Ada,Lane,ada@home.example,AB12CD34,EF56GH78,,\r\n")


def make_upper_case_folder(prefix, work):
    """Tables with records made by tovri-tables, then renamed as the other system names them."""
    tables = os.path.join(prefix, "bin", "tovri-tables")
    made = tempfile.mkdtemp()
    subprocess.run([tables, "create", made], check=True)
    for table, index, rows in (("Application.dbf", "Application.idx", APPLICATIONS_CSV),
                               ("User.dbf", "user.idx", USER_CSV)):
        subprocess.run([tables, "import-csv", os.path.join(made, table), os.path.join(made, index),
                        "-"], input=rows.encode(), check=True, capture_output=True)
    dataset = os.path.join(prefix, "share", "tovri", "dataset")
    os.makedirs(os.path.join(work, "BNG"))
    for name, upper in UPPER_CASE.items():
        source = os.path.join(made if name.endswith((".dbf", ".idx")) else dataset, name)
        shutil.copyfile(source, os.path.join(work, upper))
        if name.endswith((".dbf", ".idx")):
            shutil.copyfile(source, os.path.join(work, "BNG", upper))
    shutil.rmtree(made)


def records(path):
    return [tuple(str(v) for v in r.values())
            for r in e2e.dbfread.DBF(path, encoding="cp1252", char_decode_errors="strict")]


def main():
    args = argparse.ArgumentParser()
    for option_name in ("--prefix", "--work", "--shots"):
        args.add_argument(option_name, required=True)
    options = args.parse_args()
    make_upper_case_folder(options.prefix, options.work)
    before = sorted(os.listdir(options.work))
    backup_before = sorted(os.listdir(os.path.join(options.work, "BNG")))
    applications = records(os.path.join(options.work, "APPLICATION.DBF"))
    user = records(os.path.join(options.work, "USER.DBF"))
    e2e.check(len(applications) == 2 and len(user) == 1, "the folder's tables hold records")

    s = e2e.Session(options.prefix, options.work, options.shots)
    s.wait_window(e2e.MAIN)
    # Checked after the Backup, so that a launcher that added tables shows what Backup then did.
    added = sorted(set(os.listdir(options.work)) - set(before))

    s.open_from_main("alt+d", e2e.DATABASES)
    s.activate(s.wait_window(e2e.DATABASES))
    s.keys("alt+b")
    s.answer("backup-of-upper-case-tables", "Return")
    s.wait_gone(e2e.DATABASES)
    backup_after = sorted(os.listdir(os.path.join(options.work, "BNG")))
    print("BNG after the backup:", {name: len(records(os.path.join(options.work, "BNG", name)))
                                    for name in backup_after if name.lower().endswith(".dbf")})
    e2e.check(added == [], f"the launcher added nothing beside the upper-case tables: {added}")
    e2e.check(backup_after == backup_before,
              f"the backup wrote into the user's own copies: {backup_before} -> {backup_after}")
    e2e.check(records(os.path.join(options.work, "BNG", "APPLICATION.DBF")) == applications,
              "the backup of the applications holds the user's records")
    e2e.check(records(os.path.join(options.work, "BNG", "USER.DBF")) == user,
              "the backup of the user holds the user's record")

    s.activate(s.wait_window(e2e.MAIN))
    s.keys("alt+F4")
    try:
        status = s.app.wait(timeout=15)
    except subprocess.TimeoutExpired:
        s.app.kill()
        e2e.fail("TOVRI did not end when its main window was closed")
    e2e.check(status == 0, f"TOVRI ended with status {status}")
    print("the launcher kept the upper-case tables, and Backup copied their records")


if __name__ == "__main__":
    main()
