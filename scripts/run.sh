#!/usr/bin/env bash
# Installs what is missing, builds ToneBench and starts it on the simulated
# interface (a KT40 Live plugged in, unless TONEBENCH_SIM_SCENARIO names a
# scenario file). Its machine root folder is a stand-in inside the build, whose
# system plug-in folder holds the test gain and delay plug-ins, and the maker's
# update and firmware servers are played on this computer by tbserver, which
# ends with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/run"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_BUILD_TESTS=OFF \
  -DTB_SYSTEM_ROOT="$build/system-root" \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
cmake --build "$build"
if [ -x "$build/bin/ToneBench" ]; then
  # With the maker's servers played on this computer (scripts/run-local.sh).
  exec "$root/scripts/run-local.sh" "$build" "$@"
else
  exec "$build/bin/coredemo" "$@"
fi
