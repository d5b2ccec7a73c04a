"""Starts Orca in this process, writing its debug log (every line it speaks) to the file given.

Orca's own launcher either refuses to start while any other Orca of the same user runs on the
machine, or, with --replace, kills every one of them; a test must do neither to the sessions of
others. This does what the launcher does after those checks.
    usage: orca_launch.py DEBUG-FILE
"""

import sys

from orca import debug

debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1)  # a line as soon as it is said

from orca import orca  # noqa: E402  (after the debug settings, which it reads)

manager = orca.getSettingsManager()
manager.activate(None, {})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
