#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest; the exit status is the verdict.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
# Two tests a core: most of a test waits on the database or a child process, so the cores stay busy.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(( $(nproc) * 2 ))" --timeout 600
