#!/usr/bin/env python3
"""Checks that no library under src/ uses a library it may not use.

Every quoted include is traced to the folder that holds the header; every angle-bracket include of
Qt or QtKeychain counts as a use of Qt. Every target a folder's CMake files make is traced to that
folder, and each target_link_libraries of it counts as a use of the folders whose targets it names
(or of Qt, for a Qt target). On top of the table, the Qt-free core is a floor of its own: its
folders use Qt nowhere and no folder outside it. Prints each breach and exits 1 when there is one.
"""
import pathlib
import re
import sys

# Which libraries each library may use. Mail prepares its messages from the user record that
# User Setup loads, so it sits on top of user; nothing uses mail, registry or app.
ALLOWED = {
    "app": {"registry", "user", "mail", "data", "forms", "xbase", "platform", "services", "log",
            "text", "Qt"},
    "registry": {"data", "forms", "xbase", "platform", "services", "log", "text"},
    "user": {"data", "forms", "xbase", "platform", "services", "log", "text"},
    "mail": {"user", "data", "forms", "xbase", "platform", "services", "log", "text"},
    "data": {"forms", "xbase", "services", "log", "os", "text"},
    "forms": {"Qt", "text"},
    # The services of the operating system built over Qt: the credential store, the open action.
    "platform": {"Qt", "services", "os", "text"},
    # tovri-tables: the engine's tool; it logs what it imports through the activity log.
    "tables": {"log", "xbase", "services", "os", "text"},
    # The activity log, apart from the dialogs of data.
    "log": {"services", "xbase", "os", "text"},
    # The services that need no Qt: files, the log's file, the clock, the registered programs.
    "services": {"os", "text"},
    "xbase": {"os", "text"},
    "text": set(),
    # The operating system's one table of calls, under everything that touches files or time.
    "os": set(),
}
# The Qt-free core: what builds for Windows without Qt. No folder that holds a dialog is in it,
# and none of its folders uses Qt or a folder outside it, whatever the table above says.
CORE = {"text", "os", "xbase", "services", "log", "tables"}
# Inside app, only start-up and the picture generator speak to Qt directly; the main window and
# About go through the form engine like every dialog.
QT_FILES_OF_APP = {"main.cpp", "resources/make_resources.cpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT_HEADER = re.compile(r"^(Q[A-Za-z]+|Qt[A-Za-z]*/.*|qt6keychain/.*)$")
QT_TARGET = re.compile(r"^Qt6?(Keychain)?(::|$)")
MAKES_TARGET = re.compile(r"\badd_(?:library|executable)\s*\(\s*([A-Za-z0-9_.+-]+)", re.I)
LINKS = re.compile(r"\btarget_link_libraries\s*\(([^)]*)\)", re.I)
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE"}


def floor_breaches(library: str, used: str) -> bool:
    return library in CORE and (used == "Qt" or used not in CORE)


def may_use(library: str, used: str) -> bool:
    if used == library:
        return True
    return used in ALLOWED[library] and not floor_breaches(library, used)


def breach_text(where: str, library: str, used: str, name: str) -> str:
    if floor_breaches(library, used):
        return f"{where}: the core library {library} may not use {used} ({name})"
    return f"{where}: {library} may not use {used} ({name})"


def cmake_files(folder: pathlib.Path):
    return sorted(p for p in folder.rglob("*") if p.name == "CMakeLists.txt" or p.suffix == ".cmake")


def without_comments(text: str) -> str:
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def table_breaches():
    """Rows of the table that would let the core reach past its floor."""
    return [f"the layer table lets the core library {library} use {used}"
            for library in sorted(CORE & set(ALLOWED))
            for used in sorted(ALLOWED[library]) if floor_breaches(library, used)]


def include_breaches(source_root: pathlib.Path, libraries):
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
            where = f"src/{library}/{relative}"
            for bracket, name in INCLUDE.findall(source.read_text(encoding="utf-8")):
                if bracket == "<":
                    if not QT_HEADER.match(name):
                        continue
                    used = "Qt"
                    if library == "app" and relative not in QT_FILES_OF_APP:
                        breaches.append(f"{where}: includes <{name}>")
                        continue
                else:
                    used = owner_of_header.get(pathlib.PurePosixPath(name).name)
                    if used is None:
                        breaches.append(f"{where}: \"{name}\" is no header of src/")
                        continue
                if not may_use(library, used):
                    breaches.append(breach_text(where, library, used, name))
    return breaches


def link_breaches(source_root: pathlib.Path, libraries):
    owner_of_target = {}
    for library in libraries:
        for cmake in cmake_files(source_root / library):
            for target in MAKES_TARGET.findall(without_comments(cmake.read_text(encoding="utf-8"))):
                owner_of_target[target] = library
    breaches = []
    for library in libraries:
        for cmake in cmake_files(source_root / library):
            where = f"src/{library}/{cmake.relative_to(source_root / library).as_posix()}"
            text = without_comments(cmake.read_text(encoding="utf-8"))
            for arguments in LINKS.findall(text):
                target, *items = arguments.split()
                if owner_of_target.get(target) != library:
                    breaches.append(f"{where}: links {target}, which is no target of src/{library}")
                    continue
                for item in items:
                    if item in LINK_KEYWORDS:
                        continue
                    used = "Qt" if QT_TARGET.match(item) else owner_of_target.get(item)
                    # Anything else is a library of the system (bcrypt, Threads::Threads, ...).
                    if used is not None and not may_use(library, used):
                        breaches.append(breach_text(where, library, used, f"links {item}"))
    return breaches


def main(source_root: pathlib.Path) -> int:
    libraries = sorted(p.name for p in source_root.iterdir() if p.is_dir())
    unknown = set(libraries) - set(ALLOWED)
    if unknown:
        print(f"libraries with no row in the layer table: {sorted(unknown)}")
        return 1
    breaches = (table_breaches() + include_breaches(source_root, libraries) +
                link_breaches(source_root, libraries))
    for breach in breaches:
        print(breach)
    print(f"{len(breaches)} breaches of the layer table in {len(libraries)} libraries")
    return 1 if breaches else 0


if __name__ == "__main__":
    default_src = pathlib.Path(__file__).resolve().parents[2] / "src"
    sys.exit(main(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default_src))
