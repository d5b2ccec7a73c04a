"""TOVRI heard through Orca: every window driven with the keyboard while Orca speaks into nothing.

Runs under tests/e2e/run.sh (a virtual display with openbox and a private D-Bus session). Orca is
started with speech-dispatcher's dummy output module and its debug log; every line it would have
spoken ("SPEECH OUTPUT") is collected per step. The steps' lines are compared with the transcript
kept in orca_transcript.txt, and these are checked on their own: after Ctrl+Left in a one-line
box the program still answers the accessibility bus; no character typed into the password box is
ever spoken; the count line's new text is spoken after each save and after a delete, and the
summary after Send. Every wait is bounded.

    --update writes the transcript that was heard to orca_transcript.txt instead of comparing.
"""

import argparse
import difflib
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import session as e2e  # noqa: E402  (the keyboard driver of the end-to-end run)

GOLDEN = os.path.join(HERE, "orca_transcript.txt")
PASSWORD = "s3cret"
ANSWER_LIMIT = 5.0  # seconds within which the program must answer the bus after Ctrl+Left
# A spoken line ends at the quote before its voice settings or at the end of its log line; a text
# of several lines goes on in lines indented under the first.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?=\{| \{| voice=|\n)", re.S)
CONTINUED = re.compile(r"\n {10,}")


class Orca:
    """Orca with a private configuration, speaking through the dummy module into its log."""

    def __init__(self, scratch):
        self.log_path = os.path.join(scratch, "orca-debug.out")
        config = os.environ["XDG_CONFIG_HOME"]
        os.makedirs(os.path.join(config, "speech-dispatcher"), exist_ok=True)
        with open(os.path.join(config, "speech-dispatcher", "speechd.conf"), "w") as f:
            f.write('AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n'
                    'AudioOutputMethod "alsa"\nTimeout 30\n')
        for schema, key in (("org.gnome.desktop.a11y.applications", "screen-reader-enabled"),
                            ("org.gnome.desktop.interface", "toolkit-accessibility")):
            subprocess.run(["gsettings", "set", schema, key, "true"], check=False,
                           capture_output=True, timeout=20)
        self.bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        # Orca's own launcher would stop at, or kill, any other Orca of this user on the machine
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "orca_launch.py"), self.log_path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.read_to = 0
        if not self.wait_for(lambda text: "SPEECH OUTPUT" in text, 60):
            e2e.fail("Orca did not start speaking within 60 s")
        self.take()

    def text(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_for(self, condition, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition(self.text()[self.read_to:]):
                return True
            time.sleep(0.2)
        return False

    def take(self, quiet=1.5, limit=10.0):
        """The lines spoken since the last call, once Orca has been quiet for a moment."""
        deadline = time.monotonic() + limit
        size = len(self.text())
        calm_since = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.1)
            now = len(self.text())
            if now != size:
                size, calm_since = now, time.monotonic()
            elif time.monotonic() - calm_since >= quiet:
                break
        text = self.text()
        fresh, self.read_to = text[self.read_to:], len(text)
        return [CONTINUED.sub(" | ", m.group(1)).strip() for m in SPOKEN.finditer(fresh)]

    def stop(self):
        for process in (self.process, self.bus):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()


def answers_bus(pid, limit):
    """Whether the program with this process id answers a question over the accessibility bus
    within the limit. Asked from a child process, so that a program that hangs cannot hang this
    run."""
    probe = ("import pyatspi, sys\n"
             "for app in pyatspi.Registry.getDesktop(0):\n"
             f"    if app is not None and app.get_process_id() == {pid}:\n"
             "        print(app.childCount, [w.name for w in app])\n"
             "        sys.exit(0)\n"
             "sys.exit(3)\n")
    try:
        done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True,
                              timeout=limit)
    except subprocess.TimeoutExpired:
        return False
    return done.returncode == 0


class Run:
    """The lines Orca speaks, kept per window in the order they came."""

    def __init__(self, s, orca):
        self.s, self.orca = s, orca
        self.sections = []  # (window, spoken lines)
        self.failures = []

    def section(self, name):
        """Starts the lines of the next window, once Orca has finished the last one."""
        if self.sections:
            self.sections[-1][1].extend(self.orca.take(quiet=2.5))
        self.sections.append((name, []))

    def read_status_bar(self):
        """Orca's command that reads the status bar (Insert+KP_Enter twice); its answer comes
        after Orca has waited to tell one press from two, so it is waited for."""
        self.hear("Insert+KP_Enter", "Insert+KP_Enter")
        lines = self.sections[-1][1]
        if not any(line.endswith(("statusbar.", "Status bar not found")) for line in lines):
            lines.extend(self.orca.take(quiet=3.0))

    def hear_chord(self, modifier, key):
        """Holds the modifier down around the key with pauses, so that Orca has seen it pressed
        when the key's effect arrives and takes the move for a move by word."""
        for action in (["keydown", modifier], ["key", key], ["keyup", modifier]):
            subprocess.run(["xdotool", *action], check=True, timeout=10)
            time.sleep(0.3)
        lines = self.orca.take()
        self.sections[-1][1].extend(lines)
        return lines

    def hear(self, *keys, typed=None):
        """Types the text and presses the keys, and keeps what Orca says meanwhile."""
        if typed is not None:
            self.s.type(typed)
        if keys:
            self.s.keys(*keys)
        lines = self.orca.take()
        self.sections[-1][1].extend(lines)
        return lines

    def hear_news(self, news, *keys, typed=None):
        """Like hear, but waits (a bounded time) for Orca to speak the news, which comes once
        the program has done what the keys asked; whether it came is the answer."""
        if typed is not None:
            self.s.type(typed)
        if keys:
            self.s.keys(*keys)
        came = self.orca.wait_for(
            lambda text: any(news in m.group(1) for m in SPOKEN.finditer(text)), 10)
        self.sections[-1][1].extend(self.orca.take())
        return came

    def check(self, condition, message):
        print(("ok: " if condition else "FAIL: ") + message,
              file=sys.stdout if condition else sys.stderr)
        if not condition:
            self.failures.append(message)

    def window(self, caption):
        self.s.activate(self.s.wait_window(caption))

    def open(self, key, caption, section=None, first=None):
        """Opens a window from the main window; `first` is the window that comes up before it."""
        self.window(e2e.MAIN)
        self.section(section or caption)
        self.s.keys(key)
        self.s.wait_window(first or caption)

    def answer_and_close(self, caption):
        """Hears the message box that comes up over the window, answers it with Enter, then
        closes the window with its Cancel button."""
        self.s.wait_window(e2e.MESSAGE)
        self.hear()
        self.hear("Return")
        self.window(caption)
        self.hear("alt+c")
        self.s.wait_gone(caption)

    def transcript(self):
        out = []
        for name, lines in self.sections:
            out.append(f"[{name}]")
            out += [f"  {line}" for line in lines]
        return "\n".join(out) + "\n"


def count_news(count):
    """The count line's new text as Orca speaks it, as a notification."""
    return f"notification Data for  {count}  Applications stored in TOVRI"


def drive(r):
    s = r.s
    r.section(e2e.MAIN)
    r.window(e2e.MAIN)
    r.hear()
    r.read_status_bar()

    # User Setup. The password first: on a program that hangs on a word query at the end of a
    # box, typing into an ordinary box and moving on can already end the run.
    r.open("alt+u", e2e.USER_SETUP, first=e2e.MESSAGE)
    r.hear()
    r.hear("Return")  # the notice that there is no user yet
    r.window(e2e.USER_SETUP)
    r.hear("shift+Tab", "shift+Tab", "shift+Tab")  # Cancel, Save, Password
    password_lines = []
    for character in PASSWORD:
        password_lines += r.hear(typed=character)
    password_lines += r.hear("Tab", "shift+Tab")
    r.check(not any(line.lower() in PASSWORD for line in password_lines if line),
            f"no character typed into the password box is spoken (heard: {password_lines})")
    r.check(PASSWORD not in r.transcript(), "the password is never spoken whole")
    r.hear("Tab", "Tab", "Tab")  # round to First Name
    for text in ("Ada", "Lovelace", "ada@example.org", "abcd1234", "efgh5678",
                 "smtp.example.org"):
        r.hear("Tab", typed=text)
    r.hear("shift+Tab", "shift+Tab")  # from Password back to New PIN, filled
    r.hear("alt+s")
    r.answer_and_close(e2e.USER_SETUP)

    # Applications: the group of options, a save and a delete, the count line
    r.open("alt+a", e2e.APPLICATIONS)
    r.window(e2e.APPLICATIONS)
    r.hear()
    r.hear("Tab", typed="Alpha Notes")
    r.hear("Tab", typed="AN-111")
    r.hear("Tab", typed="sales@alpha.example")
    r.hear("Down")
    r.hear("Up")
    r.check(r.hear_news(count_news(1), "alt+s"), "the count after the first save is spoken")
    r.hear("alt+w")
    r.hear("Tab", typed="Beta Chess")
    r.hear("Tab", typed="BC-222")
    r.hear(typed="keys@beta.example")
    r.check(r.hear_news(count_news(2), "alt+s"), "the count after the second save is spoken")
    # a delete by the beginning of the name, with its two confirmations
    r.hear("alt+w")
    r.hear("Tab", typed="Alpha")
    r.hear(typed="AN-111")
    r.hear("alt+d")
    r.window(e2e.MESSAGE)
    r.hear()
    r.hear("alt+y")
    r.window(e2e.MESSAGE)
    r.hear()
    r.check(r.hear_news(count_news(1), "alt+y"), "the count after the delete is spoken")
    r.window(e2e.APPLICATIONS)
    r.hear()
    r.hear("alt+c")
    s.wait_gone(e2e.APPLICATIONS)
    r.section(e2e.MAIN + " after two saves and a delete")
    r.window(e2e.MAIN)
    r.hear()
    r.read_status_bar()

    # Compose: the warning of Send before a kind of message
    r.open("alt+e", e2e.COMPOSE)
    r.window(e2e.COMPOSE)
    r.hear()
    r.hear("alt+s", "space")  # Send and Select share their letter: Alt+S only moves to Send
    s.wait_window(e2e.MESSAGE)
    r.hear()
    r.hear("Return")
    r.window(e2e.COMPOSE)
    r.hear("alt+t")  # Email Test
    summary = "notification Email Test messages generated for all  1 application vendors"
    r.check(r.hear_news(summary, "alt+s", "space"), "the summary after Send is spoken")
    s.links(1)
    r.hear("alt+c")
    s.wait_gone(e2e.COMPOSE)

    r.open("alt+d", e2e.DATABASES)
    r.window(e2e.DATABASES)
    r.hear()
    r.hear("Tab")
    r.hear("alt+c")
    s.wait_gone(e2e.DATABASES)

    r.open("alt+b", "TOVRI About")
    r.window("TOVRI About")
    r.hear()
    r.hear("alt+o")
    s.wait_gone("TOVRI About")

    # Word navigation last: on a program that hangs there is nothing more to hear
    r.open("alt+a", e2e.APPLICATIONS, e2e.APPLICATIONS + ", word by word")
    r.window(e2e.APPLICATIONS)
    r.hear()
    r.hear(typed="Beta Chess")
    r.hear_chord("Control_L", "Left")
    answered = answers_bus(s.app.pid, ANSWER_LIMIT)  # the launcher execs the program
    r.check(answered, f"the program answers the accessibility bus within {ANSWER_LIMIT:.0f} s "
            "after Ctrl+Left at the end of a one-line box")
    if not answered:
        return
    r.hear_chord("Control_L", "Left")
    r.hear_chord("Control_L", "Right")
    r.hear("alt+c")
    s.wait_gone(e2e.APPLICATIONS)
    r.section(e2e.MAIN + ", closed")
    r.window(e2e.MAIN)
    s.keys("alt+F4")
    s.app.wait(timeout=15)


def main():
    args = argparse.ArgumentParser()
    for option_name in ("--prefix", "--work", "--shots"):
        args.add_argument(option_name, required=True)
    args.add_argument("--update", action="store_true")
    options = args.parse_args()
    update = options.update or os.environ.get("TOVRI_ORCA_UPDATE") == "1"
    os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    orca = Orca(options.shots)
    s = e2e.Session(options.prefix, options.work, options.shots)
    r = Run(s, orca)
    try:
        drive(r)
    finally:
        r.section("end")
        heard = r.transcript()
        with open(os.path.join(options.shots, "orca-transcript.txt"), "w") as f:
            f.write(heard)
        if s.app.poll() is None:
            s.app.kill()
        s.app.wait(timeout=10)
        orca.stop()
    if update:
        with open(GOLDEN, "w") as f:
            f.write(heard)
        print(f"wrote {GOLDEN}")
    else:
        with open(GOLDEN) as f:
            golden = f.read()
        # The window headings are there to read the transcript by: Orca finishes a window's
        # lines at its own pace, so a line at the edge of a window may fall either side of one.
        def spoken(text):
            return [line for line in text.splitlines() if not line.startswith("[")]
        diff = list(difflib.unified_diff(spoken(golden), spoken(heard), "expected", "heard",
                                         lineterm=""))
        r.check(not diff, "Orca says what the expected transcript says, in the same order"
                + ("\n" + "\n".join(diff) if diff else ""))
    print(f"Orca run: {len(r.failures)} failed; heard lines in "
          f"{os.path.join(options.shots, 'orca-transcript.txt')}")
    if r.failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
