#!/usr/bin/env bash
# Installs every Debian package that building, testing and running TOVRI needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format pkg-config
  qt6-base-dev libxcb1-dev libfontconfig-dev qtkeychain-qt6-dev libsecret-1-0 libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # fonts whose metrics match the dialog layout
  fonts-liberation2
  # virtual display, screenshots, window manager for the end-to-end run
  xvfb xauth imagemagick xdotool openbox x11-utils wmctrl
  # the desktop's open action and a real Secret Service for the tests
  xdg-utils dbus dbus-x11 gnome-keyring libsecret-tools
  # a real mail program for the vendor e-mail run (tests/mail/claws)
  claws-mail
  # the Debian package: built with its library dependencies found (CPack asks file), its metadata
  # validated and composed, lintian over it, and a pristine system to install it on
  dpkg-dev file desktop-file-utils appstream appstream-compose lintian debootstrap
  # a real accessibility bus and a reader's view of it, for the screen-reader walk
  at-spi2-core python3-pyatspi
  # a real screen reader, speaking into speech-dispatcher's dummy module, for the Orca run
  orca speech-dispatcher
  # the Qt-free core cross-built for Windows and its tests run under wine
  g++-mingw-w64-x86-64-posix wine wine64 googletest
  # independent xBase readers and writers used as peers by the tests
  python3 python3-dbf python3-dbfread libdbd-xbase-perl gdal-bin dbview
  # the running program asked for its core-dump settings; real kills at chosen system calls
  # (strace's fault injection) for the Backup's and the import's kill tests
  gdb strace
)

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Another apt-get (a second clone's run, say) may hold the lock: wait for it instead of failing.
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -q
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi
