#!/usr/bin/env bash
# The whole program as a user meets it: installs TOVRI from BUILD into a temporary prefix, starts
# a virtual display with a window manager, a private D-Bus session with a real Secret Service,
# registers a mailto handler of its own, and lets session.py drive the installed program with
# the keyboard. Screenshots of every step go to BUILD/e2e-screenshots. Another driver with the
# same options (--prefix, --work, --shots) can take session.py's place; its screenshots go to
# BUILD/NAME-screenshots, NAME being the driver's name without .py.
#   usage: tests/e2e/run.sh BUILD [DRIVER]
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD [DRIVER]}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
driver=$(realpath "${2:-$here/session.py}")
shots_name=$(basename "$driver" .py)
[ "$driver" = "$here/session.py" ] && shots_name=e2e
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The mail program of this test: it writes every link it is given to one file, a line each.
export TOVRI_E2E_LINKS=$scratch/links.txt
cat > "$scratch/mail-handler" <<'HANDLER'
#!/bin/sh
printf '%s\n' "$1" >> "$TOVRI_E2E_LINKS"
HANDLER
chmod +x "$scratch/mail-handler"
cat > "$XDG_DATA_HOME/applications/tovri-e2e-mail.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=TOVRI test mail handler
Exec=$scratch/mail-handler %u
MimeType=x-scheme-handler/mailto;
NoDisplay=true
DESKTOP
xdg-mime default tovri-e2e-mail.desktop x-scheme-handler/mailto

shots=$build/$shots_name-screenshots
rm -rf "$shots"
mkdir -p "$shots"

bash "$here/../../scripts/with-virtual-display.sh" -screen 0 1280x1024x24 -dpi 96 -- \
  dbus-run-session -- bash -c '
    set -e
    echo -n e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    openbox >/dev/null 2>&1 & wm=$!
    bash "$5/wait-for-window-manager.sh"
    status=0
    /usr/bin/python3 "$1" --prefix "$2" --work "$3" --shots "$4" || status=$?
    kill $wm 2>/dev/null || true
    exit $status
  ' bash "$driver" "$prefix" "$scratch/work" "$shots" "$here/../../scripts"
echo "$shots_name run passed; screenshots in $shots"
