#!/usr/bin/env bash
# Installs what is missing, builds, prepares the demo venue's working folder (its embedded database and
# start-up file, each made only when absent) and starts the program there. TAVERNALINK_ADMIN_PASSWORD, when
# set, becomes the demo's administrator password (Ctrl+Shift+Tab); otherwise the first start asks for one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" tavernalink
prog="${BUILD_DIR:-$root/build}/app/tavernalink"
work=${TAVERNALINK_WORKDIR:-$root/var/demo}
mkdir -p "$work" "$work/data"
cd "$work"
# The creation writes config.ini last: a folder without it was interrupted, and the rerun completes it.
if [ ! -f demo.fdb ] || [ ! -f config.ini ]; then
  "$prog" --create-database "$work/demo.fdb" --demo
fi
exec "$prog" "$@"
