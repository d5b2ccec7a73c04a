"""One whole TOVRI session driven as a person would: keyboard only, on a real X display.

Groups: user setup, applications (add, overwrite, delete), e-mail (Email All, Select),
databases (backup, change, restore, a damaged backup refused), closing. Every check reads only
what a person or another program can see: the tables through independent xBase readers, the
credential store through secret-tool, the activity log, the links the mail handler received, and screenshots.
"""

import argparse
import os
import subprocess
import sys
import time
import urllib.parse

import dbfread

MAIN = "TOVRI"
USER_SETUP = "TOVRI User Setup"
APPLICATIONS = "TOVRI Application Information"
COMPOSE = "TOVRI Email Application Vendors"
DATABASES = "TOVRI Databases"
MESSAGE = "TOVRI System Message"
FOOTER_LINE = "This Reregistration related request was sent by TOVRI - the original Vestrel"


class Session:
    def __init__(self, prefix, work, shots):
        self.prefix, self.work, self.shots = prefix, work, shots
        self.shot_number = 0
        self.links_file = os.environ["TOVRI_E2E_LINKS"]
        env = dict(os.environ, TOVRI_HOME=work)
        env.pop("QT_QPA_PLATFORM", None)
        self.app = subprocess.Popen([os.path.join(prefix, "bin", "tovri")], env=env)

    # ---- the display -------------------------------------------------------------------------
    def windows(self, caption):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{caption}$"],
                               capture_output=True, text=True)
        return found.stdout.split()

    def wait_window(self, caption, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self.windows(caption)
            if ids:
                time.sleep(0.4)  # let it paint before it is typed at or photographed
                return ids[-1]
            if self.app.poll() is not None:
                fail(f"TOVRI ended (status {self.app.returncode}) while waiting for '{caption}'")
            time.sleep(0.1)
        self.shot("missing-" + caption.replace(" ", "-"))
        fail(f"no window '{caption}' appeared")

    def wait_gone(self, caption, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.windows(caption):
                return
            time.sleep(0.1)
        self.shot("still-open-" + caption.replace(" ", "-"))
        fail(f"window '{caption}' did not close")

    def activate(self, window):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
        time.sleep(0.2)

    def keys(self, *names):
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
            time.sleep(0.15)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "15", text], check=True)
        time.sleep(0.1)

    def fill(self, *texts):
        """Types the texts into consecutive boxes, Tab between them."""
        for i, text in enumerate(texts):
            if i:
                self.keys("Tab")
            self.type(text)

    def shot(self, name):
        self.shot_number += 1
        path = os.path.join(self.shots, f"{self.shot_number:02d}-{name}.png")
        subprocess.run(["/usr/bin/import", "-window", "root", path], check=True)

    def answer(self, shot_name, key):
        """Waits for a message box, photographs it and answers it with one key."""
        box = self.wait_window(MESSAGE)
        self.activate(box)
        self.shot(shot_name)
        self.keys(key)
        deadline = time.monotonic() + 10
        while box in self.windows(MESSAGE) and time.monotonic() < deadline:
            time.sleep(0.1)

    def open_from_main(self, mnemonic, caption):
        self.activate(self.wait_window(MAIN))
        self.keys(mnemonic)
        return caption

    # ---- what other programs see -------------------------------------------------------------
    def table(self, name):
        path = os.path.join(self.work, name)
        return [tuple(str(v) for v in r.values())
                for r in dbfread.DBF(path, encoding="cp1252", char_decode_errors="strict")]

    def log(self):
        with open(os.path.join(self.work, "TOVRI.dat"), "rb") as f:
            return f.read().decode("cp1252")

    def links(self, count, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.links_file):
                with open(self.links_file) as f:
                    lines = f.read().splitlines()
                if len(lines) >= count:
                    time.sleep(1.0)  # a late extra link would be a fault: give it a moment
                    with open(self.links_file) as f:
                        return f.read().splitlines()
            time.sleep(0.1)
        fail(f"the mail handler did not receive {count} links")

    def file_bytes(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)
    print("ok:", message)


def decode_mailto(link):
    """Splits a mailto link into its recipient and header fields (an independent decoder)."""
    check(link.startswith("mailto:"), f"link is a mailto link: {link[:40]}")
    recipient, _, query = link[len("mailto:"):].partition("?")
    fields = {}
    for pair in query.split("&"):
        name, _, value = pair.partition("=")
        check(name not in fields, f"header '{name}' appears once")
        fields[name] = urllib.parse.unquote(value, encoding="utf-8", errors="strict")
    return urllib.parse.unquote(recipient), fields


def expected_body(template, user, app):
    body = template
    for word, value in (("fname", user["first"]), ("lname", user["last"]),
                        ("XXXXXXXX", user["pin"]), ("emailaddress", user["email"])):
        body = body.replace(word, value)
    return body.replace("applicationname", app[0]).replace("regcode", app[1])


def main():
    args = argparse.ArgumentParser()
    args.add_argument("--prefix", required=True)
    args.add_argument("--work", required=True)
    args.add_argument("--shots", required=True)
    options = args.parse_args()
    s = Session(options.prefix, options.work, options.shots)
    s.wait_window(MAIN)
    s.shot("main-window")

    # ---- user setup --------------------------------------------------------------------------
    user = {"first": "Ada", "last": "Lovelace", "email": "ada@example.org", "pin": "ABCD1234",
            "newpin": "EFGH5678", "server": "smtp.example.org"}
    password = "e2e-s3cret-Pw"
    s.open_from_main("alt+u", USER_SETUP)
    s.answer("user-setup-no-information", "Return")
    s.activate(s.wait_window(USER_SETUP))
    for text in ("Ada", "Lovelace", "ada@example.org", "abcd1234", "efgh5678",
                 "smtp.example.org", password):
        s.type(text)
        s.keys("Tab")
    s.shot("user-setup-filled")
    s.keys("alt+s")
    s.answer("user-setup-saved", "Return")
    s.activate(s.wait_window(USER_SETUP))
    s.keys("alt+c")
    s.wait_gone(USER_SETUP)

    users = s.table("User.dbf")
    check(len(users) == 1, "User.dbf holds one record")
    check(users[0] == ("Ada", "Lovelace", "ada@example.org", "ABCD1234", "EFGH5678",
                       "smtp.example.org", ""),
          f"User.dbf holds what was typed, PIN upper-cased, PASSWORD empty: {users[0]}")
    lookup = ["secret-tool", "lookup", "server", "TOVRI", "user", "tovri.mail-server-password"]
    stored = subprocess.run(lookup, capture_output=True, text=True).stdout
    check(stored == password, "the credential store holds the password")
    check(password not in s.log(), "the password is not in the activity log")
    check("fname = Ada   lname = Lovelace   user email = ada@example.org" in s.log(),
          "TOVRI.dat holds the user entry")

    # ---- applications -----------------------------------------------------------------------
    s.open_from_main("alt+a", APPLICATIONS)
    s.activate(s.wait_window(APPLICATIONS))
    added = [("Alpha Notes", "AN-111", "sales@alpha.example", "alt+y"),
             ("beta chess", "BC-222", "keys@beta.example", "alt+n"),
             ("Gamma Maps", "GM-333", "reg@gamma.example", "alt+n")]
    for name, code, email, option in added:
        s.fill(name, code, email)
        s.keys(option, "alt+s")
        time.sleep(0.5)
    s.shot("applications-three-added")

    # overwrite: the same name in another case, the same code: both confirmations
    s.fill("alpha notes", "an-111", "new@alpha.example")
    s.keys("alt+y", "alt+s")
    s.answer("applications-overwrite-same-code", "alt+y")
    s.answer("applications-overwrite", "alt+y")
    s.activate(s.wait_window(APPLICATIONS))

    # delete by the beginning of a name; the code matches, so both confirmations
    s.keys("alt+w")
    s.fill("Gam", "GM-333")
    s.keys("alt+d")
    s.answer("applications-delete-backup-first", "alt+y")
    s.answer("applications-delete-warning", "alt+y")
    s.activate(s.wait_window(APPLICATIONS))
    s.keys("alt+x")
    time.sleep(0.5)
    s.shot("applications-after-delete")
    s.keys("alt+c")
    s.wait_gone(APPLICATIONS)

    apps = s.table("Application.dbf")
    check(apps == [("alpha notes", "an-111", "new@alpha.example", "Yes"),
                   ("beta chess", "BC-222", "keys@beta.example", "No")],
          f"Application.dbf holds what was typed, overwritten and left: {apps}")
    index = subprocess.run(
        ["perl", "-MXBase", "-e",
         'my $t = XBase->new(shift) or die XBase->errstr;'
         'my $c = $t->prepare_select_with_index(shift, "APPNAME") or die $t->errstr;'
         'while (my @r = $c->fetch) { print "$r[0]\\n" }',
         os.path.join(s.work, "Application.dbf"), os.path.join(s.work, "Application.idx")],
        capture_output=True, text=True)
    check(index.returncode == 0 and index.stdout.splitlines() == ["alpha notes", "beta chess"],
          f"Perl's XBase walks Application.idx in name order: {index.stdout!r} {index.stderr}")
    tables_check = subprocess.run(
        [os.path.join(s.prefix, "bin", "tovri-tables"), "check",
         os.path.join(s.work, "Application.dbf"), os.path.join(s.work, "Application.idx")])
    check(tables_check.returncode == 0, "tovri-tables check passes on the live table and index")
    log = s.log()
    for entry in ("Application Record Added ", "Application Record Edited ",
                  "App name = alpha notes   Code/Key = an-111   Vendor Email = new@alpha.example"
                  "   Rereg = Yes",
                  "Application Deleted was GAMMA MAPS   Code/Key was GM-333"):
        check(entry in log, f"TOVRI.dat holds '{entry.strip()}'")
    check(log.count("Application Record Added ") == 3, "TOVRI.dat holds three additions")

    # ---- e-mail -------------------------------------------------------------------------------
    with open(os.path.join(s.work, "Template.txt"), "rb") as f:
        template = f.read(1000).decode("cp1252")
    s.open_from_main("alt+e", COMPOSE)
    s.activate(s.wait_window(COMPOSE))
    s.shot("compose-opened")
    s.keys("alt+a")
    time.sleep(0.5)
    s.shot("compose-email-all")
    # the focus is in the body; Send is five steps back in the tab order
    s.keys("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space")
    links = s.links(2)
    s.shot("compose-email-all-sent")
    check(len(links) == 2, f"Email All hands over one link per vendor: {len(links)}")
    by_vendor = dict(decode_mailto(link) for link in links)
    for app in apps:
        fields = by_vendor.get(app[2])
        check(fields is not None, f"a link went to {app[2]}")
        check(fields["cc"] == user["email"], "the owner is in copy")
        check(fields["subject"] == "New PIN: " + user["newpin"], "the subject names the new PIN")
        body = fields["body"]
        check(body.startswith(expected_body(template, user, app)),
              f"the body is the template with the placeholders filled for {app[0]}")
        check("\r\n\r\n" + FOOTER_LINE + "\r\n" in body, "the footer follows the message")

    # Select: two steps on from Send in the tab order, then Send again
    s.keys("Tab", "Tab", "space")
    time.sleep(0.5)
    s.keys("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space")
    links = s.links(3)
    s.shot("compose-select-sent")
    check(len(links) == 3, "Select hands over one more link")
    recipient, fields = decode_mailto(links[2])
    check(recipient == "new@alpha.example", "Select writes only to the vendor marked Yes")
    check(s.log().count("Select Reregistration request generated ") == 1,
          "TOVRI.dat holds one Select entry")
    check(s.log().count("Email All Reregistration request generated ") == 2,
          "TOVRI.dat holds two Email All entries")
    s.activate(s.wait_window(COMPOSE))
    s.keys("alt+c")
    s.wait_gone(COMPOSE)

    # ---- databases ----------------------------------------------------------------------------
    names = ["Application.dbf", "User.dbf", "Application.idx", "user.idx"]
    s.open_from_main("alt+d", DATABASES)
    s.activate(s.wait_window(DATABASES))
    s.shot("databases")
    s.keys("alt+b")
    s.answer("databases-backup-complete", "Return")
    s.wait_gone(DATABASES)
    backed_up = {name: s.file_bytes(name) for name in names}
    for name in names:
        check(s.file_bytes(os.path.join("BNG", name)) == backed_up[name],
              f"BNG holds a copy of {name}")

    s.open_from_main("alt+a", APPLICATIONS)
    s.activate(s.wait_window(APPLICATIONS))
    s.fill("Delta Draw", "DD-444", "d@delta.example")
    s.keys("alt+n", "alt+s")
    time.sleep(0.5)
    s.keys("alt+c")
    s.wait_gone(APPLICATIONS)
    check(len(s.table("Application.dbf")) == 3, "the change reached the table")
    after_change = {name: s.file_bytes(name) for name in names}

    s.open_from_main("alt+d", DATABASES)
    s.activate(s.wait_window(DATABASES))
    s.keys("alt+r")
    s.answer("databases-restored", "Return")
    s.activate(s.wait_window(DATABASES))
    s.keys("alt+c")
    s.wait_gone(DATABASES)
    for name in names:
        check(s.file_bytes(name) == backed_up[name], f"{name} is back byte for byte")
    check(all(s.file_bytes(os.path.join("BNG", "Before restore", name)) == after_change[name]
              for name in names), "BNG/Before restore keeps the files as they were")

    # A backup gone bad is refused, and the live table stays as it is.
    live_table = s.file_bytes("Application.dbf")
    with open(os.path.join(s.work, "BNG", "Application.dbf"), "wb") as f:
        f.write(b"")
    s.open_from_main("alt+d", DATABASES)
    s.activate(s.wait_window(DATABASES))
    s.keys("alt+r")
    s.answer("databases-damaged-backup-refused", "Return")
    s.activate(s.wait_window(DATABASES))
    s.keys("alt+c")
    s.wait_gone(DATABASES)
    check(s.file_bytes("Application.dbf") == live_table,
          "a 0-byte backup copy is not restored over the live table")
    check(len(s.table("Application.dbf")) == 2, "the live table still holds its records")

    # ---- closing ------------------------------------------------------------------------------
    s.activate(s.wait_window(MAIN))
    s.shot("main-window-at-the-end")
    s.keys("alt+F4")
    try:
        status = s.app.wait(timeout=15)
    except subprocess.TimeoutExpired:
        s.app.kill()
        fail("TOVRI did not end when its main window was closed")
    check(status == 0, "TOVRI ends with exit code 0")


if __name__ == "__main__":
    main()
