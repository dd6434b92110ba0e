#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR); arguments name the targets (default: all).
# BUILD_JOBS caps the compile jobs where several checkouts build on one machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# Several checkouts share the compiler cache; the default 5 GB makes them evict each other.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
if [ $# -gt 0 ]; then
  cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}" --target "$@"
else
  cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}"
fi
