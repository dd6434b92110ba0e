#!/usr/bin/env bash
# Runs every test of an existing build once through CTest (scripts/test.sh builds first); the exit status is
# the verdict. Arguments go to each CTest run (-R Desk: only the tests so named).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "${BUILD_DIR:-$root/build}"
status=0
# Two tests a core: most of a test waits on the database or a child process, so the cores stay busy.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(( $(nproc) * 2 ))" --timeout 600 -LE timed "$@" || status=$?
# Then the tests that time a wait (labelled in tests/TimedTests.cmake), in a pass of their own with a core or
# more each: beside the others they would measure how busy the machine is.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(( ($(nproc) + 1) / 2 ))" --timeout 600 -L timed "$@" || status=$?
exit "$status"
