#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test once through CTest; the exit status is the verdict.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
"$root/scripts/run-tests.sh"
