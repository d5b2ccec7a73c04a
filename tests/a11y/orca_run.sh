#!/usr/bin/env bash
# TOVRI heard through a real screen reader: the installed program from BUILD driven with the
# keyboard on a virtual display while Orca speaks into speech-dispatcher's dummy module, and what
# it said compared with tests/a11y/orca_transcript.txt (see orca_session.py). The lines heard go to
# BUILD/orca_session-screenshots/orca-transcript.txt. With --update the transcript heard replaces
# the expected one. The whole run is bounded: it is stopped after 10 minutes.
#   usage: tests/a11y/orca_run.sh BUILD [--update]
set -euo pipefail
build=${1:?usage: orca_run.sh BUILD [--update]}
here=$(cd "$(dirname "$0")" && pwd)
[ "${2:-}" = "--update" ] && export TOVRI_ORCA_UPDATE=1
timeout --kill-after=30 600 bash "$here/../e2e/run.sh" "$build" "$here/orca_session.py"
