#!/usr/bin/env bash
# The Debian package on a pristine Debian 12: bootstraps a minimal system (debootstrap, variant
# minbase) from the package source apt uses here, installs BUILD/packages/tovri_*.deb into it with
# apt-get (without Recommends, so every dependency must be declared), starts `tovri` there as an
# ordinary user on a virtual display, opens About and closes it, closes the program, then removes
# and purges the package and checks that only the user's working folder is left.
# The bootstrapped system is kept as a tarball in BUILD/pristine/, so later runs skip debootstrap
# (delete the folder to bootstrap anew). The X server, window manager and xdotool run outside it:
# the pristine system holds nothing but Debian's base and what the package pulls in. A screenshot
# of About goes to BUILD/pristine/about.png.
#   usage: scripts/check-pristine-install.sh BUILD
set -euo pipefail
# Mounting and chroot need root: a user's run goes through sudo, as install-deps.sh does.
[ "$(id -u)" -eq 0 ] || exec sudo bash "$0" "$@"
build=$(cd "${1:?usage: check-pristine-install.sh BUILD}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
started=$SECONDS
step() { printf '[%3ds] %s\n' "$((SECONDS - started))" "$*"; }

deb=$(ls "$build"/packages/tovri_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "no package in $build/packages: run scripts/check-package.sh $build"; exit 1; }
. /etc/os-release
suite=$VERSION_CODENAME
# The first Debian archive that apt's own sources name for this suite (deb822 or one-line form).
mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v suite="$suite" '
  /^URIs:/ { uris = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) { print uris; exit } }')
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v suite="$suite" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i == suite) { print $(i - 1); exit } }')
fi
[ -n "$mirror" ] || { echo "apt's sources name no archive for $suite"; exit 1; }

cache=$build/pristine
tarball=$cache/$suite-minbase.tar.gz
mkdir -p "$cache"
root=$(mktemp -d "$cache/root.XXXXXX")
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

if [ -f "$tarball" ]; then
  step "unpacking the pristine $suite kept in $tarball"
  tar -C "$root" -xzf "$tarball"
else
  step "bootstrapping a minimal $suite from $mirror (kept in $tarball for later runs)"
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log"; exit 1; }
  tar -C "$root" -czf "$tarball.part" . && mv "$tarball.part" "$tarball"
fi
chmod 755 "$root"  # the system's own root folder, not mktemp's private one
# apt's own sources of this machine (updates and security too), as a user's system would have.
rm -f "$root"/etc/apt/sources.list
for source in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$source" ] && cp "$source" "$root$source"
done
for fs in proc sys dev dev/pts; do
  mkdir -p "$root/$fs"
  mount --bind "/$fs" "$root/$fs"
  mounted+=("$root/$fs")
done
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

in_root useradd --create-home --uid 4242 someone
cp "$deb" "$root/tmp/"
step "installing $(basename "$deb") with apt-get, without Recommends"
in_root apt-get update -q >"$cache/apt.log" 2>&1 || { tail -n 20 "$cache/apt.log"; exit 1; }
installed() {  # the packages installed in the pristine system, sorted
  in_root dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' | awk '/^ii/ { print substr($0, 4) }' |
    sort
}
installed >"$root/tmp/before"
in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >>"$cache/apt.log" 2>&1 ||
  { tail -n 30 "$cache/apt.log"; exit 1; }
installed >"$root/tmp/after"
step "$(comm -13 "$root/tmp/before" "$root/tmp/after" | wc -l) packages installed with it"
in_root dpkg -L tovri | sort >"$root/tmp/tovri-files"
for file in /usr/bin/tovri /usr/bin/tovri-tables /usr/libexec/tovri /usr/share/man/man1/tovri.1.gz; do
  [ -e "$root$file" ] || { echo "the installed package has no $file"; exit 1; }
done
[ "$(in_root tovri-tables --version)" = "tovri-tables 1.0.0" ] ||
  { echo "the installed tovri-tables does not answer --version"; exit 1; }

# The program on a virtual display of this machine, reached from inside through the X server's
# abstract socket; its windows are found and driven from outside.
step "starting tovri as an ordinary user on a virtual display, opening About and closing it"
bash "$here/with-virtual-display.sh" -screen 0 1280x1024x24 -- bash -c '
  set -euo pipefail
  root=$1 scripts=$2
  openbox --sm-disable >/dev/null 2>&1 & wm=$!
  trap "kill $wm 2>/dev/null || true" EXIT
  bash "$scripts/wait-for-window-manager.sh"
  install -o 4242 -m 600 "$XAUTHORITY" "$root/home/someone/.Xauthority"
  chroot --userspec=4242:4242 "$root" env -i HOME=/home/someone PATH=/usr/bin:/bin \
    DISPLAY="$DISPLAY" XAUTHORITY=/home/someone/.Xauthority QT_QPA_PLATFORM=xcb tovri \
    >"$root/tmp/tovri.log" 2>&1 & app=$!
  find_window() {  # find_window CAPTION: the id of the visible window with that caption
    local id
    for _ in $(seq 200); do
      id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
      if [ -n "$id" ]; then echo "$id"; return 0; fi
      kill -0 "$app" 2>/dev/null || { echo "tovri ended before \"$1\" appeared" >&2; return 1; }
      sleep 0.1
    done
    echo "no window \"$1\" appeared" >&2
    return 1
  }
  gone() {
    for _ in $(seq 100); do
      [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return 0
      sleep 0.1
    done
    echo "\"$1\" did not close" >&2
    return 1
  }
  main=$(find_window TOVRI) || { cat "$root/tmp/tovri.log" >&2; exit 1; }
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+b
  about=$(find_window "TOVRI About")
  sleep 0.5
  /usr/bin/import -window root "$3"
  xdotool windowactivate --sync "$about" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+o
  gone "TOVRI About"
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then echo "tovri did not end after Alt+F4" >&2; kill "$app"; exit 1; fi
  status=0
  wait "$app" || status=$?
  [ "$status" -eq 0 ] || { echo "tovri ended with status $status:" >&2; cat "$root/tmp/tovri.log" >&2; exit 1; }
' bash "$root" "$here" "$cache/about.png"
work=$root/home/someone/.local/share/tovri
[ -f "$work/Application.dbf" ] && [ -f "$work/Template.txt" ] ||
  { echo "tovri made no working folder in the user's home"; exit 1; }

step "removing and purging the package"
package_status() { in_root dpkg-query -W -f='${Status}' tovri 2>/dev/null || true; }
in_root apt-get remove -y -q tovri >>"$cache/apt.log" 2>&1
# A package without configuration files is forgotten by dpkg at remove already.
case $(package_status) in
  "" | "deinstall ok config-files" | "unknown ok not-installed") ;;
  *) echo "tovri is still installed after remove: $(package_status)"; exit 1 ;;
esac
in_root dpkg --purge tovri >>"$cache/apt.log" 2>&1
case $(package_status) in
  "" | "unknown ok not-installed") ;;
  *) echo "tovri is still known to dpkg after purge: $(package_status)"; exit 1 ;;
esac
left=()
while read -r path; do
  # Folders the package shares with others (/usr/share/man, ...) stay; none of its own files may.
  if [ -d "$root$path" ]; then
    if [[ $path == */tovri ]]; then left+=("$path/"); fi
  elif [ -e "$root$path" ] || [ -L "$root$path" ]; then
    left+=("$path")
  fi
done <"$root/tmp/tovri-files"
if [ ${#left[@]} -gt 0 ]; then
  echo "left after purge: ${left[*]}"
  exit 1
fi
[ -f "$work/Application.dbf" ] || { echo "the purge removed the user's working folder"; exit 1; }
# What the package pulled in goes again with autoremove, back to the pristine list.
in_root apt-get autoremove --purge -y -q >>"$cache/apt.log" 2>&1
installed >"$root/tmp/end"
if ! cmp -s "$root/tmp/before" "$root/tmp/end"; then
  echo "after autoremove the system differs from the pristine one:"
  diff "$root/tmp/before" "$root/tmp/end" || true
  exit 1
fi
step "installed, started, removed and purged on a pristine $suite; the user's folder is kept"
