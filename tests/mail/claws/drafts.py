"""Email All, Select and Email Test through Claws Mail, each compose window saved as a draft.

The working folder gets its vendors, owner and templates first (tovri-tables import-csv and
plain files), then TOVRI is driven with the keyboard on the display. The expected messages are
worked out here from those same data, as the owner would read them: To, Cc, Subject and the body
with its placeholders filled and the footer below it.
"""

import argparse
import email
import email.policy
import email.utils
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
from session import check, fail  # noqa: E402  (the end-to-end run's own report lines)

COMPOSE = "TOVRI Email Application Vendors"
FOOTER = ("\r\n\r\nThis Reregistration related request was sent by TOVRI - the original Vestrel"
          "\r\n\r\nCopyright \u00a9 2026 The TOVRI developers")
OWNER = {"FNAME": "Ada", "LNAME": "Quill", "MYEMAIL": "ada@example.org", "PIN": "2A4B6C8D",
         "NEWPIN": "A&?#%=Z9", "SERVER": "smtp.example.org"}
# APPNAME, REGCODE, VEMAIL, REQUEST: plain, accented, an address list, "& ? # % =" in name and code
VENDORS = [("Plain Notes", "PN-1", "plain@vendor.example", "Yes"),
           ("Caf\u00e9 Guide", "CG-\u00e92", "cafe@vendor.example", "No"),
           ("List App", "LA-3", "one@list.example, two@list.example", "Yes"),
           ("Odd & ? # % = Co", "X&Y=1?#%", "odd@vendor.example", "No")]
TEMPLATE = ('Dear "applicationname" team,\r\nplease send fname lname a new code for regcode.'
            '\r\n\'single\' & "double" ? # % =\r\n\r\nThanks')
TEST_TEMPLATE = 'A test from "fname" & ? # % =\r\nSecond line: applicationname stays'


def csv_field(text):
    return '"' + text.replace('"', '""') + '"'


def prepare(prefix, work):
    shutil.copytree(os.path.join(prefix, "share", "tovri", "dataset"), work)
    tables = os.path.join(prefix, "bin", "tovri-tables")
    rows = ["APPNAME,REGCODE,VEMAIL,REQUEST"] + [",".join(map(csv_field, v)) for v in VENDORS]
    owner = ["FNAME,LNAME,MYEMAIL,PIN,NEWPIN,SERVER,PASSWORD",
             ",".join(csv_field(OWNER[k]) for k in
                      ("FNAME", "LNAME", "MYEMAIL", "PIN", "NEWPIN", "SERVER")) + ","]
    for table, index, lines in (("Application.dbf", "Application.idx", rows),
                                ("User.dbf", "user.idx", owner)):
        subprocess.run([tables, "import-csv", table, index, "-"], cwd=work, check=True,
                       input="\r\n".join(lines).encode() + b"\r\n", stdout=subprocess.DEVNULL)
    for name, text in (("Template.txt", TEMPLATE), ("Email Test Template.txt", TEST_TEMPLATE)):
        with open(os.path.join(work, name), "wb") as f:
            f.write(text.encode("cp1252"))


def user_filled(text):
    for word, key in (("fname", "FNAME"), ("lname", "LNAME"), ("XXXXXXXX", "PIN"),
                      ("emailaddress", "MYEMAIL")):
        text = text.replace(word, OWNER[key])
    return text


def expected(mode):
    messages = []
    for name, code, vendor, request in VENDORS:
        if mode == "select" and request != "Yes":
            continue
        if mode == "test":
            subject, body = "PIN Number " + OWNER["PIN"], user_filled(TEST_TEMPLATE) + FOOTER
        else:
            subject = "New PIN: " + OWNER["NEWPIN"]
            body = (user_filled(TEMPLATE) + FOOTER).replace("applicationname", name)
            body = body.replace("regcode", code)
        to = [a.strip() for a in vendor.split(",")]
        messages.append((to, [OWNER["MYEMAIL"]], subject, body.replace("\r\n", "\n").rstrip("\n")))
    return sorted(messages)


class Display:
    def __init__(self, shots):
        self.shots, self.number = shots, 0

    def windows(self, pattern):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                               capture_output=True, text=True)
        return found.stdout.split()

    def wait(self, condition, what, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            result = condition()
            if result:
                return result
            time.sleep(0.2)
        self.shot("timeout")
        listed = subprocess.run(["xdotool", "search", "--name", "."], capture_output=True,
                                text=True).stdout.split()
        for window in listed:
            name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                                  text=True).stdout.strip()
            print(f"  window {window}: {name!r}", file=sys.stderr)
        fail(what)

    def activate(self, window):
        """Activates the window and waits until it is the active one."""
        for _ in range(50):
            subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
            time.sleep(0.3)
            active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                    text=True).stdout.strip()
            if active == window:
                return
        self.shot("not-active")
        fail(f"window {window} could not be activated")

    def keys(self, *names):
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
            time.sleep(0.15)

    def shot(self, name):
        self.number += 1
        subprocess.run(["/usr/bin/import", "-window", "root",
                        os.path.join(self.shots, f"{self.number:02d}-{name}.png")], check=True)


def read_drafts(folder, names):
    messages = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        to = sorted(a for _, a in email.utils.getaddresses([str(message["To"] or "")]))
        cc = [a for _, a in email.utils.getaddresses([str(message["Cc"] or "")])]
        body = message.get_content().replace("\r\n", "\n").rstrip("\n")
        messages.append((to, cc, str(message["Subject"]), body))
    return sorted(messages)


def drafts_in(folder):
    return sorted((n for n in os.listdir(folder) if n.isdigit()), key=int)


def run_batch(display, drafts, mode, keys, count):
    before = set(drafts_in(drafts))
    compose = display.wait(lambda: display.windows(f"^{COMPOSE}$"), "no compose dialog")[-1]
    display.activate(compose)
    handled = set(display.windows(" - Compose message$"))  # the batches before, left open
    display.keys(*keys)
    fresh = lambda: [w for w in display.windows(" - Compose message$") if w not in handled]
    saved = 0
    while saved < count:
        window = display.wait(fresh, f"{mode}: Claws opened {saved} of {count} compose windows")[0]
        display.activate(window)
        if saved == 0:
            display.shot(f"{mode}-claws-compose")
        display.keys("ctrl+s")
        display.wait(lambda: len(set(drafts_in(drafts)) - before) > saved,
                     f"{mode}: draft {saved + 1} was not saved")
        handled.add(window)
        saved += 1
    time.sleep(2)  # a further compose window would be a message too many
    check(not fresh(), f"{mode}: Claws opened exactly {count} compose windows")
    display.activate(compose)
    display.shot(f"{mode}-sent")
    new = sorted(set(drafts_in(drafts)) - before, key=int)
    got, want = read_drafts(drafts, new), expected(mode)
    for g, w in zip(got, want):
        check(g == w, f"{mode}: the draft to {', '.join(w[0])} has To, Cc, Subject and body "
                      f"as made" + ("" if g == w else f"\n  got  {g!r}\n  want {w!r}"))
    check(len(got) == len(want), f"{mode}: {len(got)} drafts for {len(want)} messages")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--prefix", "--work", "--shots", "--drafts"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    prepare(args.prefix, args.work)
    display = Display(args.shots)

    # Claws itself needs the system's data (GTK's schemas and icons); TOVRI, and the xdg-open it
    # starts, see only the private folders, where Claws is the one mail program.
    claws_env = dict(os.environ, XDG_DATA_DIRS="/usr/share", XDG_CONFIG_DIRS="/etc/xdg")
    with open(os.path.join(args.shots, "claws.log"), "wb") as log:
        claws = subprocess.Popen(["claws-mail"], env=claws_env, stdout=log, stderr=log)
    display.wait(lambda: display.windows("Claws Mail"), "Claws Mail showed no main window")
    env = dict(os.environ, TOVRI_HOME=args.work)
    env.pop("QT_QPA_PLATFORM", None)
    tovri = subprocess.Popen([os.path.join(args.prefix, "bin", "tovri-start")], env=env)
    main_window = display.wait(lambda: display.windows("^TOVRI$"), "TOVRI showed no window")[-1]
    display.activate(main_window)
    display.keys("alt+e")
    # Email All: the focus goes to the body, Send is five steps back in the tab order. Send is
    # pressed twice, the second time while the first batch is still handing its links over:
    # that press must send nothing, then or afterwards.
    run_batch(display, args.drafts, "all",
              ["alt+a", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab", "space",
               "space"], len(VENDORS))
    # Select: two steps on from Send, then back to Send from the body.
    run_batch(display, args.drafts, "select",
              ["Tab", "Tab", "space", "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab",
               "shift+Tab", "space"], 2)
    # Email Test: one step on from Send; the focus goes to the mail server box, Send follows it.
    run_batch(display, args.drafts, "test", ["Tab", "space", "Tab", "space"], len(VENDORS))
    with open(os.path.join(args.work, "TOVRI.dat"), "rb") as f:
        log = f.read().decode("cp1252")
    check(log.count("Email All Reregistration request generated ") == 4, "four Email All entries")
    check(log.count("Select Reregistration request generated ") == 2, "two Select entries")
    display.keys("alt+c")
    time.sleep(1)
    tovri.terminate()
    tovri.wait(timeout=10)
    claws.terminate()


if __name__ == "__main__":
    main()
