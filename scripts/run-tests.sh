#!/usr/bin/env bash
# Runs every test of an existing build through CTest (scripts/test.sh builds first); the exit status is the
# verdict. Arguments go to each CTest run (-R Desk: only the tests so named).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "${BUILD_DIR:-$root/build}"
# Two tests a core: most of a test waits on the database or a child process, so the cores stay busy.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(( $(nproc) * 2 ))" --timeout 600 "$@"
