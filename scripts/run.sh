#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo venue's working folder and starts the program there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" -DTAVERNALINK_TESTS=OFF
work=${TAVERNALINK_WORKDIR:-$root/var/demo}
mkdir -p "$work"
cd "$work"
exec "${BUILD_DIR:-$root/build}/app/tavernalink" "$@"
