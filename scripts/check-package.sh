#!/usr/bin/env bash
# Builds the Debian package from BUILD (cpack -G DEB), checks what it declares and installs,
# validates its desktop entry and AppStream metadata, unpacks it into a scratch root with dpkg -x
# and starts TOVRI from there on a virtual display, through a symbolic link to its launcher.
#   usage: scripts/check-package.sh BUILD
set -euo pipefail
build=$(cd "${1:?usage: check-package.sh BUILD}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/deb" >/dev/null)
deb=$(ls "$scratch"/deb/tovri_*.deb)
mkdir -p "$build/packages"
cp "$deb" "$build/packages/"
echo "package: $build/packages/$(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6keychain1 libsecret-1-0 fonts-liberation2 xdg-utils; do
  case ", $depends," in
    *", $needed"[,\ ]*) ;;
    *) echo "the package does not depend on $needed: $depends"; exit 1 ;;
  esac
done

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/tovri usr/bin/tovri-tables usr/bin/tovri-start \
  usr/share/applications/tovri.desktop usr/share/icons/hicolor/32x32/apps/tovri.png \
  usr/share/metainfo/io.github.tovri.Tovri.metainfo.xml \
  usr/share/tovri/dataset/Application.dbf usr/share/tovri/dataset/Application.idx \
  usr/share/tovri/dataset/User.dbf usr/share/tovri/dataset/user.idx \
  usr/share/tovri/dataset/Template.txt "usr/share/tovri/dataset/Email Test Template.txt"; do
  [ -e "$root/$file" ] || { echo "the package does not install $file"; exit 1; }
done
# The program loads the credential store's module from beside its own folder (PREFIX/LIBDIR/tovri).
[ -n "$(find "$root/usr/lib" -path '*/tovri/tovri_keychain.so' 2>/dev/null)" ] ||
  { echo "the package does not install the credential store's module under usr/lib"; exit 1; }
desktop-file-validate "$root/usr/share/applications/tovri.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.tovri.Tovri.metainfo.xml"
"$root/usr/bin/tovri-tables" check "$root/usr/share/tovri/dataset/Application.dbf" \
  "$root/usr/share/tovri/dataset/Application.idx"

# Started as a user's own link to the launcher would start it: the working folder is made from
# the package's data set, the main window appears, and Alt+F4 ends the program with status 0.
mkdir -p "$scratch/bin"
ln -s "$root/usr/bin/tovri-start" "$scratch/bin/tovri-start"
export TOVRI_HOME=$scratch/work
bash "$here/tests/app/exit_code_test.sh" "$scratch/bin/tovri-start"
[ -f "$TOVRI_HOME/Application.dbf" ] || { echo "tovri-start made no working folder"; exit 1; }
echo "the package installs, validates and starts"
