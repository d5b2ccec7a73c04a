#!/usr/bin/env bash
# Builds the Debian package from BUILD (cpack -G DEB), checks what it declares and installs, runs
# lintian over it (no error, no warning), validates its desktop entry and AppStream metadata and
# composes the software-centre catalog from it (the component must survive), unpacks it into a
# scratch root with dpkg -x and starts TOVRI from there on a virtual display, through a symbolic
# link to its launcher.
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

# lintian as Debian's archive runs it; informational tags (pedantic, experimental) are shown only.
lintian --fail-on error,warning --tag-display-limit 0 "$deb"

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/tovri usr/bin/tovri-tables usr/bin/tovri-start usr/libexec/tovri \
  usr/share/man/man1/tovri.1.gz usr/share/man/man1/tovri-tables.1.gz \
  usr/share/man/man1/tovri-start.1.gz usr/share/doc/tovri/copyright \
  usr/share/doc/tovri/changelog.gz usr/share/applications/tovri.desktop \
  usr/share/icons/hicolor/16x16/apps/tovri.png usr/share/icons/hicolor/32x32/apps/tovri.png \
  usr/share/icons/hicolor/48x48/apps/tovri.png usr/share/icons/hicolor/64x64/apps/tovri.png \
  usr/share/icons/hicolor/128x128/apps/tovri.png usr/share/icons/hicolor/256x256/apps/tovri.png \
  usr/share/icons/hicolor/scalable/apps/tovri.svg \
  usr/share/metainfo/io.github.tovri.Tovri.metainfo.xml \
  usr/share/tovri/dataset/Application.dbf usr/share/tovri/dataset/Application.idx \
  usr/share/tovri/dataset/User.dbf usr/share/tovri/dataset/user.idx \
  usr/share/tovri/dataset/Template.txt "usr/share/tovri/dataset/Email Test Template.txt"; do
  [ -e "$root/$file" ] || { echo "the package does not install $file"; exit 1; }
done
# The program loads the credential store's module from beside its own folder (PREFIX/LIBDIR/tovri).
[ -n "$(find "$root/usr/lib" -path '*/tovri/tovri_keychain.so' 2>/dev/null)" ] ||
  { echo "the package does not install the credential store's module under usr/lib"; exit 1; }
for size in 16 32 48 64 128 256; do
  actual=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x$size/apps/tovri.png")
  [ "$actual" = "${size}x$size" ] || { echo "the ${size}x$size icon is $actual"; exit 1; }
done
desktop-file-validate "$root/usr/share/applications/tovri.desktop"
grep -qx 'Exec=tovri' "$root/usr/share/applications/tovri.desktop" ||
  { echo "the desktop entry does not start tovri"; exit 1; }
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.tovri.Tovri.metainfo.xml"
# A software centre's catalog is composed from the installed tree; a component it cannot list (no
# icon of 64 pixels or more, say) is dropped from it with a hint.
appstreamcli compose --no-net --prefix=/usr --origin=tovri --result-root="$scratch/catalog" \
  --hints-dir="$scratch/catalog-hints" "$root" >/dev/null
catalog=$(zcat "$scratch/catalog/usr/share/swcatalog/xml/tovri.xml.gz")
for needed in '<id>io.github.tovri.Tovri</id>' '<icon type="cached" width="64" height="64">' \
  '<developer_name>' '<url type="homepage">' '<screenshot type="default">' '<release '; do
  [[ $catalog == *"$needed"* ]] || {
    echo "the composed catalog lacks $needed; the composer said:"
    cat "$scratch"/catalog-hints/* 2>/dev/null
    exit 1
  }
done
[ "$("$root/usr/bin/tovri-tables" --version)" = "tovri-tables 1.0.0" ] ||
  { echo "tovri-tables --version does not answer"; exit 1; }
help=$(HOME=/home/someone TOVRI_HOME= XDG_DATA_HOME= "$root/usr/bin/tovri" --help)
for needed in "/home/someone/.local/share/tovri" "TOVRI_HOME"; do
  [[ $help == *"$needed"* ]] || { echo "tovri --help does not name $needed"; exit 1; }
done
"$root/usr/bin/tovri-tables" check "$root/usr/share/tovri/dataset/Application.dbf" \
  "$root/usr/share/tovri/dataset/Application.idx"

# Started as a user's own link to the launcher would start it: the working folder is made from
# the package's data set, the main window appears, and Alt+F4 ends the program with status 0.
mkdir -p "$scratch/bin"
ln -s "$root/usr/bin/tovri" "$scratch/bin/tovri"
export TOVRI_HOME=$scratch/work
bash "$here/tests/app/exit_code_test.sh" "$scratch/bin/tovri"
[ -f "$TOVRI_HOME/Application.dbf" ] || { echo "tovri made no working folder"; exit 1; }
echo "the package installs, validates and starts"
