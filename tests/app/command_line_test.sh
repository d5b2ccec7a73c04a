#!/usr/bin/env bash
# The program's command line and its start without a display: --help and --version print their
# text and exit 0; with no display, or one that cannot be opened, it prints one line that says so
# and how to run it on a virtual display, and exits 1; Qt's own options never reach Qt.
# Usage: command_line_test.sh PATH-TO-TOVRI
set -uo pipefail
tovri=$(realpath "$1")
failures=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

run() {  # run ENV-ASSIGNMENTS... -- ARGS...: sets status, out, err
  local assignments=()
  while [ "$1" != "--" ]; do assignments+=("$1"); shift; done
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${assignments[@]}" \
    timeout 5 "$tovri" "$@" >"$scratch/out" 2>"$scratch/err"
  status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}
one_line_about_the_display() {
  [ "$status" -eq 1 ] && [ -z "$out" ] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] &&
    [[ $err == *"no display could be opened"* ]] && [[ $err == *"xvfb-run -a tovri"* ]]
}

for args in "--help" "--version -reverse" "ignored --help"; do
  run -- $args
  case $args in
    *--help*) check "tovri $args prints its usage and exits 0" \
                test "$status" -eq 0 -a -n "$out" -a -z "$err" -a "${out%%$'\n'*}" = "Usage: tovri [--help | --version]" ;;
    *) check "tovri $args prints its version and exits 0" test "$status" -eq 0 -a "$out" = "tovri 1.0.0" ;;
  esac
done

run -- 
check "with no display: one line, exit 1 ($status)" one_line_about_the_display
run DISPLAY=:97531 --
check "with a display that cannot be opened: one line, exit 1 ($status)" one_line_about_the_display
# Were -platform handed to Qt, it would choose the display that is not there and fail; ignored,
# the program runs on the offscreen platform until the time limit ends it (status 124).
run QT_QPA_PLATFORM=offscreen -- -platform xcb -reverse
check "Qt's own options do not reach Qt (status $status)" test "$status" -eq 124

[ "$failures" -eq 0 ]
