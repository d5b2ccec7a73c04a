#!/usr/bin/env python3
"""Checks that no library under src/ includes a header of a library it may not use.

Every quoted include is traced to the folder that holds the header; every angle-bracket include of
Qt or QtKeychain counts as a use of Qt. Prints each breach and exits 1 when there is one.
"""
import pathlib
import re
import sys

# Which libraries each library may use. Mail prepares its messages from the user record that
# User Setup loads, so it sits on top of user; nothing uses mail, registry or app.
ALLOWED = {
    "app": {"registry", "user", "mail", "data", "forms", "xbase", "platform", "text", "Qt"},
    "registry": {"data", "forms", "xbase", "platform", "text"},
    "user": {"data", "forms", "xbase", "platform", "text"},
    "mail": {"user", "data", "forms", "xbase", "platform", "text"},
    "data": {"forms", "xbase", "platform", "os", "text"},
    # tovri-tables: the engine's tool; it logs what it imports through the activity log of data.
    "tables": {"data", "xbase", "platform", "os", "text"},
    "forms": {"Qt", "text"},
    "platform": {"Qt", "os", "text"},
    "xbase": {"os", "text"},
    "text": set(),
    # The operating system's one table of calls, under everything that touches files or time.
    "os": set(),
}
# Inside app, only start-up and the picture generator speak to Qt directly; the main window and
# About go through the form engine like every dialog.
QT_FILES_OF_APP = {"main.cpp", "resources/make_resources.cpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT_HEADER = re.compile(r"^(Q[A-Za-z]+|Qt[A-Za-z]*/.*|qt6keychain/.*)$")


def main(source_root: pathlib.Path) -> int:
    libraries = sorted(p.name for p in source_root.iterdir() if p.is_dir())
    unknown = set(libraries) - set(ALLOWED)
    if unknown:
        print(f"libraries with no row in the layer table: {sorted(unknown)}")
        return 1
    owner_of_header = {}
    for library in libraries:
        for header in (source_root / library).rglob("*.h"):
            owner_of_header[header.name] = library

    breaches = []
    for library in libraries:
        folder = source_root / library
        for source in sorted(folder.rglob("*")):
            if source.suffix not in {".h", ".cpp"}:
                continue
            relative = source.relative_to(folder).as_posix()
            for bracket, name in INCLUDE.findall(source.read_text(encoding="utf-8")):
                if bracket == "<":
                    if not QT_HEADER.match(name):
                        continue
                    used = "Qt"
                    if library == "app" and relative not in QT_FILES_OF_APP:
                        breaches.append(f"src/{library}/{relative}: includes <{name}>")
                        continue
                else:
                    used = owner_of_header.get(pathlib.PurePosixPath(name).name)
                    if used is None:
                        breaches.append(f"src/{library}/{relative}: \"{name}\" is no header of src/")
                        continue
                if used != library and used not in ALLOWED[library]:
                    breaches.append(f"src/{library}/{relative}: {library} may not use {used} ({name})")
    for breach in breaches:
        print(breach)
    print(f"{len(breaches)} breaches of the layer table in {len(libraries)} libraries")
    return 1 if breaches else 0


if __name__ == "__main__":
    default_src = pathlib.Path(__file__).resolve().parents[2] / "src"
    sys.exit(main(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default_src))
