"""Every window of TOVRI as a screen reader meets it, read over a real AT-SPI bus with pyatspi.

The program runs on a real X display with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and is driven with
the keyboard (the Session of the end-to-end run). Each window, and one message box of each kind
that a user can meet, is compared with one table of expected rows written from its form table,
in the order a reader walking the tree meets them (a captioned group frame holds what it encloses
and stands where the first of those was made, so that the controls that take the focus come in
tab order): the role and name of every node, the group frame it is in, the captions that label
each edit box, the Alt key of every button. The window's own role, name and modal state, the
order of its nodes, and that no focusable node goes unnamed are checked alongside. Every
difference is listed before the run fails, so one run shows all of them.
"""

import os
import sys
import time
from dataclasses import dataclass, replace

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import session as e2e  # noqa: E402  (the keyboard driver of the end-to-end run)

TITLE = e2e.MESSAGE
ANY = object()  # a name or text whose value the row does not fix


def strip_mnemonic(caption):
    """A caption as it is read: "&&" is one '&', a lone '&' goes."""
    return caption.replace("&&", "\0").replace("&", "").replace("\0", "&")


def mnemonic_letter(caption):
    parts = caption.replace("&&", "").split("&")
    return parts[1][0].lower() if len(parts) > 1 and parts[1] else None


@dataclass
class Row:
    role: str
    name: object
    labelled_by: tuple = None  # for edit boxes: the names of the captions that label them
    alt: str = None  # for buttons: the Alt letter of the caption
    text: object = None  # where the row fixes the text a reader reads as the value
    frame: object = None  # the caption of the group frame that holds it; None: the window itself


# ---- rows, written from the form tables ---------------------------------------------------------
def button(caption):
    return Row("push button", strip_mnemonic(caption), alt=mnemonic_letter(caption))


def option(caption):
    return Row("radio button", strip_mnemonic(caption), alt=mnemonic_letter(caption))


def label(caption):
    return Row("label", strip_mnemonic(caption))


def frame(caption):
    return Row("panel", strip_mnemonic(caption))


def edit(*captions, role="text"):
    """An edit box named by the caption(s) that label it; several are column headings."""
    names = tuple(strip_mnemonic(c) for c in captions)
    return Row(role, ", ".join(names), labelled_by=tuple(sorted(names)))


def edit_in_frame(frame_caption):
    """An edit box without a caption, named by the group frame that holds it."""
    return Row("text", strip_mnemonic(frame_caption), labelled_by=())


def inside(frame_caption, *rows):
    """The rows as parts of the captioned group frame, which also labels each of them; rows
    already inside a frame within it stay there."""
    caption = strip_mnemonic(frame_caption)
    held = []
    for row in rows:
        if row.frame is None:
            labels = row.labelled_by
            if labels is not None or row.role in ("radio button", "push button"):
                labels = tuple(sorted((labels or ()) + (caption,)))
            row = replace(row, frame=caption, labelled_by=labels)
        held.append(row)
    return held


LOGO = Row("image", "TOVRI logo")

MAIN_ROWS = [
    Row("status bar", ANY),  # 1001, the status line, named by what it says
    LOGO,  # 1003
    label("The original Vestrel"),  # 1004
    button("&User Info"), button("&Applications"), button("&Email"), button("&Databases"),
    button("A&bout"),
]

USER_SETUP_ROWS = [
    frame("User Information"),  # 1030
    *inside("User Information",
            edit("First Name"), edit("Last Name"), edit("Your Email"),  # 1015 1016 1019
            label("Your Email"), label("First Name"), label("Last Name")),
    frame("PIN && Email Server Information"),  # 1031
    *inside("PIN && Email Server Information",
            edit("BB PIN"), edit("New PIN"),  # 1020 1021
            frame("Optional"),  # 1064
            *inside("Optional",
                    edit("Outgoing Mail Server"), edit("Password", role="password text"),
                    label("Outgoing Mail Server"), label("Password")),  # 1018 1062
            label("BB PIN"), label("New PIN"), frame("")),  # 1076 has no caption: it holds nothing
    button("&Save"), button("&Cancel"),
]

APPLICATION_HEADINGS = ("Application", "Registration Code", "Reregister?", "Vendor Email")


def application_rows(count_line):
    return [
        frame("Application Information"),  # 1032
        *inside("Application Information",
                edit("Application Name"), edit("Code/Key"), edit("Vendor Email"),  # 1033-1035
                frame("Request Reregistration?"),  # 1057
                *inside("Request Reregistration?", option("&Yes"), option("&No")),
                label("Vendor Email"), label("Application Name"), label("Code/Key"),
                Row("label", count_line)),  # 1061, the count line reads as what it says
        button("Ne&w"), button("&Save"), button("Ne&xt"), button("&Previous"),
        button("&Delete"), button("&Cancel"),
        edit(*APPLICATION_HEADINGS),  # 1039, the list, named by its column headings
        *[label(h) for h in APPLICATION_HEADINGS],
    ]


COMPOSE_ROWS = [
    edit("Send To:"), edit("CC To:"), edit("Subject:"), edit("Your Address:"),
    edit("Your Mail Server Name:"),  # 1079 1089 1077 1078 1080
    button("&Send"), button("Email &Test"), button("&Select"), button("Email &All"),
    button("&Cancel"),
    frame("Compose Message to Vendors:"),  # 1093
    *inside("Compose Message to Vendors:", edit_in_frame("Compose Message to Vendors:")),  # 1081
    label("Send To:"), label("Subject:"), label("Your Address:"),
    label("Your Mail Server Name:"), label("CC To:"),
    Row("label", ANY),  # 1099, the result line
    frame(""),  # 1091 has no caption: the boxes above lie on it but are not held by it
    # 1104 holds the mail mode and is not read out
]

DATABASES_ROWS = [
    button("&Backup"), button("&Restore"), button("Re&index"), button("&Cancel"), frame(""),
]

ABOUT_ROWS = [
    LOGO,
    label("Copyright \u00a9 2026 The TOVRI developers"),
    label("The original Vestrel"),
    label("Support: tovri@example.org"),
    button("&OK"),
]


def message_rows(icon, text, buttons):
    """A message box read as a reader walks it: its icon, its text, then its buttons."""
    rows = [Row("label", icon)] if icon else []  # the icon, read as the box's kind
    return rows + [Row("label", text), Row("panel", "")] + [button(b) for b in buttons]


# ---- reading the bus ----------------------------------------------------------------------------
class Walk:
    def __init__(self, session):
        self.s = session
        self.failures = []
        self.checks = 0

    def check(self, condition, message):
        self.checks += 1
        if condition:
            print("ok:", message)
        else:
            print("FAIL:", message, file=sys.stderr)
            self.failures.append(message)

    def application(self):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "tovri":
                return app
        return None

    def window(self, caption, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            app = self.application()
            if app is not None:
                app.clear_cache()  # read what the program says now, not what was said before
            found = [w for w in (app or []) if w is not None and w.name == caption
                     and w.getState().contains(pyatspi.STATE_SHOWING)]
            if found:
                return found[-1]
            time.sleep(0.2)
        e2e.fail(f"no window '{caption}' on the accessibility bus")

    @staticmethod
    def listen(kind):
        """Starts keeping the events of one kind that reach a reader, as (source name, detail)."""
        events = []
        pyatspi.Registry.registerEventListener(
            lambda event: events.append((event.source.name if event.source else None,
                                         str(event.any_data))), kind)
        return events

    @staticmethod
    def until(condition, timeout=5.0):
        """Lets the events come in until the condition holds or the time is up."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while context.pending():
                context.iteration(False)
            if condition():
                return True
            time.sleep(0.05)
        return condition()

    @staticmethod
    def relation_names(node, kind):
        names = []
        for relation in node.getRelationSet():
            if relation.getRelationType() == kind:
                names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
        return tuple(sorted(names))  # a relation's targets come in no particular order

    @staticmethod
    def alt_letter(node):
        try:
            action = node.queryAction()
        except NotImplementedError:
            return None
        for i in range(action.nActions):
            binding = action.getKeyBinding(i)
            if binding:
                return binding.split(">")[-1].split("+")[-1].lower()
        return None

    @staticmethod
    def text_of(node):
        try:
            text = node.queryText()
        except NotImplementedError:
            return None
        return text.getText(0, -1)

    @staticmethod
    def same(a, b):
        return a is not None and b is not None and (a.getRoleName(), a.name, a.getIndexInParent()) \
            == (b.getRoleName(), b.name, b.getIndexInParent())

    def read(self, node, groups_only, window=None):
        """The window's nodes in the order a reader walking its tree meets them, each with the
        caption of the group it is read in (None for the window itself) and whether its own
        parent, as the bus tells it, is the node it was reached from. A form is read into its
        group frames (panels) only, a message box into every node."""
        window = window or node
        rows = []
        for child in node:
            if child is None:
                continue
            state = child.getState()
            frame = None if node is window else node.name
            rows.append((child, Row(child.getRoleName(), child.name,
                                    self.relation_names(child, pyatspi.RELATION_LABELLED_BY),
                                    self.alt_letter(child), self.text_of(child), frame),
                         state.contains(pyatspi.STATE_FOCUSABLE), self.same(child.parent, node)))
            if not groups_only or child.getRoleName() == "panel":
                rows += self.read(child, groups_only, window)
        return rows

    def compare(self, caption, window, expected, role, modal, frames=True):
        where = f"'{caption}'"
        self.check(window.getRoleName() == role,
                   f"{where} is a {role} (is: {window.getRoleName()})")
        self.check(window.getState().contains(pyatspi.STATE_MODAL) == modal,
                   f"{where} is {'' if modal else 'not '}modal")
        actual = self.read(window, groups_only=frames)
        described = [f"{r.role} {r.name!r}" for _, r, _, _ in actual]
        wanted = [f"{r.role} {'*' if r.name is ANY else repr(r.name)}" for r in expected]
        self.check(len(actual) == len(expected) and all(
            (w.role, w.name) == (a.role, a.name) or (w.role == a.role and w.name is ANY)
            for w, (_, a, _, _) in zip(expected, actual)),
            f"{where} reads its children in tab order as {wanted} (reads: {described})")
        unused = list(actual)
        for number, want in enumerate(expected, 1):
            row = f"{where} row {number} ({want.role} {'*' if want.name is ANY else repr(want.name)})"
            match = next((a for a in unused if a[1].role == want.role
                          and (want.name is ANY or a[1].name == want.name)), None)
            if match is None:
                self.check(False, f"{row} is there")
                continue
            unused.remove(match)
            got = match[1]
            self.check(match[3], f"{row}: its parent is the node it is read under")
            if frames:
                self.check(got.frame == want.frame,
                           f"{row} is read in the group {want.frame!r} (is read in: {got.frame!r})")
            if want.labelled_by is not None:
                self.check(got.labelled_by == want.labelled_by,
                           f"{row} is labelled by {list(want.labelled_by)} "
                           f"(is: {list(got.labelled_by)})")
            if want.alt is not None:
                self.check(got.alt == want.alt, f"{row} has the Alt key {want.alt} (has: {got.alt})")
            if want.text is not None and want.text is not ANY:
                self.check(got.text == want.text, f"{row} reads {want.text!r} (reads: {got.text!r})")
        unnamed = [f"{r.role} #{n}" for n, (_, r, f, _) in enumerate(actual, 1) if f and not r.name]
        self.check(not unnamed, f"{where}: no focusable child without a name (unnamed: {unnamed})")
        return {r.name: (node, r) for node, r, _, _ in actual}

    def form(self, caption, expected, role="dialog", modal=True):
        window = self.window(caption)
        return self.compare(caption, window, expected, role, modal)

    def message(self, shot, key, icon, text, buttons):
        """Reads the message box that is up, then answers it with one key."""
        box = self.window(TITLE)
        self.compare(f"{TITLE} ({shot})", box, message_rows(icon, text, buttons), "alert",
                     modal=True, frames=False)
        self.s.answer(shot, key)


def main():
    import argparse
    args = argparse.ArgumentParser()
    for option_name in ("--prefix", "--work", "--shots"):
        args.add_argument(option_name, required=True)
    options = args.parse_args()
    os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    s = e2e.Session(options.prefix, options.work, options.shots)
    w = Walk(s)
    s.wait_window(e2e.MAIN)
    w.form(e2e.MAIN, MAIN_ROWS, role="frame", modal=False)

    # User Setup, with the notice of an empty user table and the overwrite question (no icon)
    s.open_from_main("alt+u", e2e.USER_SETUP)
    w.message("notice", "Return", "Information",
              "There is currently no User Information. \nPlease enter User Information Now",
              ["OK"])
    s.activate(s.wait_window(e2e.USER_SETUP))
    w.form(e2e.USER_SETUP, USER_SETUP_ROWS)
    s.fill("Ada", "Lovelace", "ada@example.org", "ABCD1234", "EFGH5678")
    s.keys("alt+s")
    s.answer("user-saved", "Return")
    s.activate(s.wait_window(e2e.USER_SETUP))
    s.keys("alt+s")
    w.message("confirmation-without-icon", "alt+n", None,
              "CAUTION: If you continue, you will overwrite the current User Information.\n"
              "Do you want to continue and overwrite the current user?", ["&Yes", "&No"])
    s.activate(s.wait_window(e2e.USER_SETUP))
    s.keys("alt+c")
    s.wait_gone(e2e.USER_SETUP)

    # Applications, with the overwrite question (warning icon)
    count_line = "  Data for  1  Applications stored in TOVRI"
    s.open_from_main("alt+a", e2e.APPLICATIONS)
    s.activate(s.wait_window(e2e.APPLICATIONS))
    inserted = w.listen("object:text-changed:insert")
    s.fill("Alpha Notes", "AN-111", "sales@alpha.example")
    s.keys("alt+y", "alt+s")
    the_list = edit(*APPLICATION_HEADINGS).name
    w.check(w.until(lambda: any(name == the_list and "Alpha Notes" in text
                                for name, text in inserted)),
            "a reader is told the list's new text after a save (told: "
            f"{[(name, text[:40]) for name, text in inserted if name == the_list]})")
    w.form(e2e.APPLICATIONS, application_rows(count_line))
    s.fill("Alpha Notes", "AN-222", "sales@alpha.example")
    s.keys("alt+s")
    w.message("confirmation", "alt+n", "Warning",
              "If you continue, you will overwrite the application  \n"
              "record.  Do you want to overwrite the application?", ["&Yes", "&No"])
    s.activate(s.wait_window(e2e.APPLICATIONS))
    s.keys("alt+c")
    s.wait_gone(e2e.APPLICATIONS)
    main_rows = list(MAIN_ROWS)
    main_rows[0] = Row("status bar", count_line.strip(), text=count_line)
    w.form(e2e.MAIN, main_rows, role="frame", modal=False)

    # The compose dialog, with the warning of Send before a mode; then Email All sets the mode
    s.open_from_main("alt+e", e2e.COMPOSE)
    s.activate(s.wait_window(e2e.COMPOSE))
    w.form(e2e.COMPOSE, COMPOSE_ROWS)
    s.keys("alt+s", "space")  # Send and Select share their letter: Alt+S only moves to Send
    w.message("warning", "Return", "Warning", "First select the type of mail message to send",
              ["OK"])
    s.activate(s.wait_window(e2e.COMPOSE))
    s.keys("alt+a")
    time.sleep(0.5)
    read = w.form(e2e.COMPOSE, COMPOSE_ROWS)
    w.check("3" not in read, "after Email All no child of the compose dialog reads its mode '3'")
    s.keys("alt+c")
    s.wait_gone(e2e.COMPOSE)

    s.open_from_main("alt+d", e2e.DATABASES)
    s.activate(s.wait_window(e2e.DATABASES))
    w.form(e2e.DATABASES, DATABASES_ROWS)
    s.keys("alt+c")
    s.wait_gone(e2e.DATABASES)

    s.open_from_main("alt+b", "TOVRI About")
    s.activate(s.wait_window("TOVRI About"))
    w.form("TOVRI About", ABOUT_ROWS)
    s.keys("alt+o")
    s.wait_gone("TOVRI About")

    s.activate(s.wait_window(e2e.MAIN))
    s.keys("alt+F4")
    try:
        s.app.wait(timeout=15)
    except e2e.subprocess.TimeoutExpired:
        s.app.kill()
        e2e.fail("TOVRI did not end when its main window was closed")
    failed = len(w.failures)
    print(f"accessibility walk: {w.checks - failed} passed, {failed} failed")
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
