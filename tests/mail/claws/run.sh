#!/usr/bin/env bash
# Every kind of vendor e-mail through a real mail program: installs TOVRI from BUILD into a
# temporary prefix, registers Claws Mail (Debian's claws-mail) as the mailto handler in a private
# HOME whose system folders of applications are empty, gives it a minimal account so that it
# opens compose windows instead of its set-up wizard, and lets drafts.py press Email All, Select
# and Email Test on a virtual display with a window manager. Each compose window Claws opens is
# saved as a draft; drafts.py compares the drafts' To, Cc, Subject and body with the messages
# TOVRI is to make. Screenshots go to BUILD/claws-screenshots.
#   usage: tests/mail/claws/run.sh BUILD
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
export XDG_DATA_DIRS=$scratch/system/share XDG_CONFIG_DIRS=$scratch/system/etc
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" \
  "$XDG_DATA_DIRS" "$XDG_CONFIG_DIRS"
chmod 700 "$XDG_RUNTIME_DIR"
# GTK finds its settings schemas through the system's data folders, which this desktop hides.
export GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID WAYLAND_DISPLAY

# Claws Mail as the desktop's mail program, seen only through this HOME.
cp /usr/share/applications/claws-mail.desktop "$XDG_DATA_HOME/applications/"
xdg-mime default claws-mail.desktop x-scheme-handler/mailto
[ "$(xdg-mime query default x-scheme-handler/mailto)" = claws-mail.desktop ] ||
  { echo "Claws Mail is not the registered mail program"; exit 1; }

# Its account and mailbox: the owner's address, no mail server to reach, drafts in Mail/draft.
mkdir -p "$HOME/.claws-mail" "$HOME/Mail"/{inbox,sent,queue,draft,trash}
cat > "$HOME/.claws-mail/accountrc" <<'ACCOUNT'
[Account: 1]
account_name=ada@example.org
is_default=1
name=Ada Quill
address=ada@example.org
protocol=6
receive_server=
smtp_server=localhost
ACCOUNT
cat > "$HOME/.claws-mail/folderlist.xml" <<'FOLDERS'
<?xml version="1.0" encoding="UTF-8"?>
<folderlist>
<folder type="mh" name="Mailbox" path="Mail" collapsed="0">
<folderitem type="inbox" name="inbox" path="inbox"/>
<folderitem type="outbox" name="sent" path="sent"/>
<folderitem type="queue" name="queue" path="queue"/>
<folderitem type="draft" name="draft" path="draft"/>
<folderitem type="trash" name="trash" path="trash"/>
</folder>
</folderlist>
FOLDERS
# No line wrapping and no spell checker (which has no dictionary here and would say so).
printf '[Common]\nautowrap=0\nlinewrap_length=1000\nenable_aspell=0\ncheck_while_typing=0\n' \
  > "$HOME/.claws-mail/clawsrc"

shots=$build/claws-screenshots
rm -rf "$shots"
mkdir -p "$shots"

xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  dbus-run-session -- bash -c '
    set -e
    # openbox reads its own configuration from the system folders the mail program may not see
    XDG_CONFIG_DIRS=/etc/xdg XDG_DATA_DIRS=/usr/share openbox >/dev/null 2>&1 & wm=$!
    bash "$5/wait-for-window-manager.sh"
    status=0
    /usr/bin/python3 "$1" --prefix "$2" --work "$3" --shots "$4" --drafts "$HOME/Mail/draft" ||
      status=$?
    claws-mail --exit >/dev/null 2>&1 || true
    kill $wm 2>/dev/null || true
    exit $status
  ' bash "$here/drafts.py" "$prefix" "$scratch/work" "$shots" "$here/../../../scripts"
echo "Claws Mail run passed; screenshots in $shots"
