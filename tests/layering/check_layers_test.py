#!/usr/bin/env python3
"""The layer check finds each kind of breach of the core's floor in a copy of src/ given one bad
line, and none in the copy as it is."""
import contextlib
import io
import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

SOURCE = pathlib.Path(__file__).resolve().parents[2] / "src"

# (what the row shows, the file of src/ given one more line, the line, what the check prints)
BAD_LINES = [
    ("the log includes a dialog's header", "log/activity_log.cpp", '#include "forms.h"',
     "src/log/activity_log.cpp: the core library log may not use forms (forms.h)"),
    ("the log includes the Databases dialog's library", "log/activity_log_ahead.cpp",
     '#include "data.h"',
     "src/log/activity_log_ahead.cpp: the core library log may not use data (data.h)"),
    ("a service includes Qt", "services/clock.cpp", "#include <QDateTime>",
     "src/services/clock.cpp: the core library services may not use Qt (QDateTime)"),
    ("the engine includes the services over Qt", "xbase/xbase.cpp", '#include "platform.h"',
     "src/xbase/xbase.cpp: the core library xbase may not use platform (platform.h)"),
    ("tovri-tables links Qt", "tables/CMakeLists.txt",
     "target_link_libraries(tovri-tables PRIVATE Qt6::Core)",
     "src/tables/CMakeLists.txt: the core library tables may not use Qt (links Qt6::Core)"),
    ("the log links the library of the dialogs", "log/CMakeLists.txt",
     "target_link_libraries(tovri_activity_log PUBLIC tovri_forms)",
     "src/log/CMakeLists.txt: the core library log may not use forms (links tovri_forms)"),
    ("the services link the services over Qt", "services/CMakeLists.txt",
     "target_link_libraries(tovri_services PRIVATE tovri_platform)",
     "src/services/CMakeLists.txt: the core library services may not use platform "
     "(links tovri_platform)"),
]


def run_check(source_root: pathlib.Path):
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        status = check_layers.main(source_root)
    return status, printed.getvalue()


class CoreFloorTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="tovri-layers-")
        self.source = pathlib.Path(self.scratch.name) / "src"
        shutil.copytree(SOURCE, self.source)

    def tearDown(self):
        self.scratch.cleanup()

    def test_the_copy_as_it_is_passes(self):
        status, printed = run_check(self.source)
        self.assertEqual(status, 0, printed)

    def test_each_bad_line_is_a_breach(self):
        for shows, file, line, expected in BAD_LINES:
            with self.subTest(shows):
                path = self.source / file
                before = path.read_text(encoding="utf-8")
                path.write_text(before + "\n" + line + "\n", encoding="utf-8")
                try:
                    status, printed = run_check(self.source)
                finally:
                    path.write_text(before, encoding="utf-8")
                self.assertEqual(status, 1, printed)
                self.assertIn(expected, printed.splitlines())

    def test_a_row_that_lets_the_core_past_its_floor_is_a_breach(self):
        saved = check_layers.ALLOWED["tables"]
        check_layers.ALLOWED["tables"] = saved | {"data", "Qt"}
        try:
            status, printed = run_check(self.source)
        finally:
            check_layers.ALLOWED["tables"] = saved
        self.assertEqual(status, 1, printed)
        lines = printed.splitlines()
        self.assertIn("the layer table lets the core library tables use Qt", lines)
        self.assertIn("the layer table lets the core library tables use data", lines)


if __name__ == "__main__":
    unittest.main()
