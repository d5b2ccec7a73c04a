"""TOVRI's windows under a real window manager, checked through what X and the manager report.

Groups: the main window is a normal top-level window, centred by its frame; an owned dialog is a
transient dialog; a blocked window passes a click's activation to the window that blocks it
(a dialog, a task-modal box); the hints leave out minimise and maximise, a minimised dialog comes
back with its owner, a maximise request changes nothing; a message box shows its whole title.
Run by window_manager_test.sh inside Xvfb with openbox.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

failures = []

# _MOTIF_WM_HINTS bits
HINT_FUNCTIONS, HINT_DECORATIONS = 0x1, 0x2
FUNC_MINIMIZE, FUNC_MAXIMIZE, FUNC_CLOSE = 0x8, 0x10, 0x20
DECOR_MENU, DECOR_MINIMIZE, DECOR_MAXIMIZE = 0x10, 0x20, 0x40


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def run(*command):
    return subprocess.run(command, capture_output=True, text=True).stdout


def windows(caption):
    return run("xdotool", "search", "--onlyvisible", "--name", f"^{caption}$").split()


def wait_for(condition, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def wait_window(caption):
    found = wait_for(lambda: windows(caption), 20.0)
    if not found:
        raise SystemExit(f"FAIL no window '{caption}' appeared")
    time.sleep(0.4)  # let it map, paint and take the focus
    return found[-1]


def prop(window, name):
    return run("xprop", "-id", window, name).strip()


def numbers(window, name):
    text = prop(window, name)
    if "=" not in text:
        return []
    return [int(value, 0) for value in text.split("=", 1)[1].split(",")]


def geometry(window):
    info = {}
    for line in run("xwininfo", "-id", window).splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height",
                   "Map State"):
            info[key] = value.strip()
    return info


def active_window():
    text = run("xprop", "-root", "_NET_ACTIVE_WINDOW")
    return int(text.rsplit(" ", 1)[-1], 16) if "#" in text else 0


def is_active(window):
    return active_window() == int(window)


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)
        time.sleep(0.2)


def click(x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
    time.sleep(0.2)


def activate(window):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
    time.sleep(0.3)


def point_outside(window, outer):
    """A point of window `outer` that lies left of window `window`, in the outer's client area."""
    inner, around = geometry(window), geometry(outer)
    x = (int(around["Absolute upper-left X"]) + int(inner["Absolute upper-left X"])) // 2
    y = int(inner["Absolute upper-left Y"]) + 10
    return x, y


def start(work, tovri):
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    return subprocess.Popen([tovri], cwd=work, env=env)


def screenshot(shots, name, window):
    os.makedirs(shots, exist_ok=True)
    subprocess.run(["/usr/bin/import", "-frame", "-window", window,
                    os.path.join(shots, name + ".png")], capture_output=True)


def title_width(title):
    """The title's width in openbox's caption face (sans, 8 pt, bold) at 96 dpi."""
    out = run("/usr/bin/convert", "-density", "96", "-font", "DejaVu-Sans-Bold", "-pointsize", "8",
              f"label:{title}", "-format", "%w", "info:")
    return int(out or 0)


def main_window_and_dialogs(tovri, work, shots):
    app = start(work, tovri)
    try:
        main = wait_window("TOVRI")
        check("_NET_WM_WINDOW_TYPE_NORMAL" in prop(main, "_NET_WM_WINDOW_TYPE")
              and "DIALOG" not in prop(main, "_NET_WM_WINDOW_TYPE"),
              "the main window's type is normal")
        check("not found" in prop(main, "WM_TRANSIENT_FOR"), "the main window is transient for nothing")
        box = geometry(main)
        check((box["Width"], box["Height"]) == ("713", "405"), "the main window's client is 713 x 405")
        left, right, top, bottom = numbers(main, "_NET_FRAME_EXTENTS") or [0, 0, 0, 0]
        frame_x = int(box["Absolute upper-left X"]) - left
        frame_y = int(box["Absolute upper-left Y"]) - top
        frame_w, frame_h = 713 + left + right, 405 + top + bottom
        check(abs(frame_x + frame_w / 2 - 640) <= 1 and abs(frame_y + frame_h / 2 - 512) <= 1,
              f"the main window's frame is centred on the screen ({frame_x},{frame_y} {frame_w}x{frame_h})")
        hints = numbers(main, "_MOTIF_WM_HINTS")
        check(len(hints) >= 3 and hints[0] & HINT_DECORATIONS and not hints[1] & (FUNC_MINIMIZE | FUNC_MAXIMIZE)
              and not hints[2] & (DECOR_MINIMIZE | DECOR_MAXIMIZE),
              f"the main window's Motif hints leave out minimise and maximise ({hints})")

        activate(main)
        keys("alt+b")
        about = wait_window("TOVRI About")
        check(prop(about, "WM_TRANSIENT_FOR").endswith(hex(int(main))), "About is transient for the main window")
        check("_NET_WM_WINDOW_TYPE_DIALOG" in prop(about, "_NET_WM_WINDOW_TYPE"), "About is a dialog")
        hints = numbers(about, "_MOTIF_WM_HINTS")
        check(len(hints) >= 3 and hints[0] == HINT_FUNCTIONS | HINT_DECORATIONS
              and not hints[1] & (FUNC_MINIMIZE | FUNC_MAXIMIZE | FUNC_CLOSE)
              and not hints[2] & (DECOR_MENU | DECOR_MINIMIZE | DECOR_MAXIMIZE),
              f"About asks for a caption without buttons ({hints})")
        screenshot(shots, "about", about)
        click(*point_outside(about, main))
        time.sleep(0.5)
        check(wait_for(lambda: is_active(about), 3.0) and not is_active(main),
              "a click on the main window leaves About the active window")
        keys("alt+o")
        check(wait_for(lambda: not windows("TOVRI About"), 5.0), "the keys after the click reach About")

        activate(main)
        keys("alt+d")
        databases = wait_window("TOVRI Databases")
        hints = numbers(databases, "_MOTIF_WM_HINTS")
        check(len(hints) >= 3 and hints[1] & FUNC_CLOSE and not hints[1] & (FUNC_MINIMIZE | FUNC_MAXIMIZE),
              f"Databases may close, not minimise or maximise ({hints})")
        allowed = prop(databases, "_NET_WM_ALLOWED_ACTIONS")
        check("MAXIMIZE" not in allowed and "RESIZE" not in allowed,
              "the window manager allows Databases neither maximise nor resize")
        screenshot(shots, "databases", databases)

        keys("alt+b")  # Backup, answered by a task-modal notice
        notice = wait_window("TOVRI System Message")
        click(*point_outside(databases, main))
        check(wait_for(lambda: is_active(notice), 3.0), "a click on the main window leaves the notice active")
        click(int(geometry(databases)["Absolute upper-left X"]) + 5, int(geometry(databases)["Absolute upper-left Y"]) + 5)
        check(wait_for(lambda: is_active(notice), 3.0), "a click on Databases leaves the notice active")
        keys("Return")
        wait_for(lambda: not windows("TOVRI Databases"), 5.0)

        activate(main)
        keys("alt+d")
        databases = wait_window("TOVRI Databases")
        size_before = (geometry(databases)["Width"], geometry(databases)["Height"])
        subprocess.run(["xdotool", "windowminimize", databases], capture_output=True)
        time.sleep(0.3)
        back = wait_for(lambda: geometry(databases).get("Map State") == "IsViewable"
                        and geometry(main).get("Map State") == "IsViewable"
                        and "HIDDEN" not in prop(databases, "_NET_WM_STATE")
                        and "HIDDEN" not in prop(main, "_NET_WM_STATE"), 3.0)
        check(bool(back), "a minimised Databases comes back at once, and the main window with it")
        check(wait_for(lambda: is_active(databases), 3.0), "Databases is active again after it came back")
        subprocess.run(["wmctrl", "-i", "-r", databases, "-b", "add,maximized_vert,maximized_horz"],
                       capture_output=True)
        time.sleep(1.0)
        check((geometry(databases)["Width"], geometry(databases)["Height"]) == size_before
              and "MAXIMIZED" not in prop(databases, "_NET_WM_STATE"),
              "a maximise request leaves Databases as it was")
        keys("alt+c")
        wait_for(lambda: not windows("TOVRI Databases"), 5.0)
        activate(main)
        keys("alt+F4")
        check(wait_for(lambda: app.poll() is not None, 10.0) and app.returncode == 0,
              "the main window closes with exit code 0")
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()


def whole_title_of_a_box(tovri, work, shots):
    # A table that cannot be opened: opening Applications reports it in a box with its own title.
    with open(os.path.join(work, "Application.dbf"), "wb") as table:
        table.write(b"not a table")
    app = start(work, tovri)
    try:
        main = wait_window("TOVRI")
        activate(main)
        keys("alt+a")
        title = "TOVRI Application Database"
        box = wait_window(title)
        screenshot(shots, "message-box-title", box)
        width = int(geometry(box)["Width"])
        needed = title_width(title) + 4 * 20
        check(width >= needed, f"the box is wide enough for its whole title ({width} >= {needed} px)")
    finally:
        app.kill()
        app.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tovri", required=True)
    parser.add_argument("--dataset", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--shots", required=True)
    args = parser.parse_args()
    for name, scenario in (("dialogs", main_window_and_dialogs), ("box", whole_title_of_a_box)):
        work = os.path.join(args.work, name)
        shutil.copytree(args.dataset, work)
        scenario(args.tovri, work, args.shots)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all window manager checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
