#!/usr/bin/env bash
# Installs what is missing, builds ToneBench and starts it on the simulated
# interface (a KT40 Live plugged in, unless TONEBENCH_SIM_SCENARIO names a
# scenario file):
#
#   bash scripts/run.sh [ToneBench arguments...]
#
# -h or --help, wherever it stands, prints this text: nothing is installed,
# built or started. Every other argument, options too, is handed to ToneBench,
# which takes Qt's options (such as -platform) and has no usage of its own to
# print. Its machine root folder is a stand-in inside the build, whose system
# plug-in folder holds the test gain and delay plug-ins, and the maker's
# update and firmware servers are played on this computer by tbserver, which
# ends with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=usage.sh
. "$root/scripts/usage.sh"
answer_help "$@"
"$root/scripts/install-deps.sh"
build="$root/build/run"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_BUILD_TESTS=OFF
  -DTB_SYSTEM_ROOT="$build/system-root"
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Whether the build folder is configured (with Ninja) and its cache holds
# every option above. Configuring again takes seconds to tens of seconds, at
# every start when it is done each time, while the build re-runs CMake itself
# when a CMakeLists or a globbed folder changed.
configured() {
  [ -f "$build/CMakeCache.txt" ] && [ -f "$build/build.ninja" ] || return 1
  local -A cache=()
  local line option name
  while IFS= read -r line; do
    case "$line" in
      '#'* | '//'* | '') ;;
      *) name=${line%%=*}; cache[${name%%:*}]=${line#*=} ;;
    esac
  done <"$build/CMakeCache.txt"
  for option in "${options[@]}"; do
    option=${option#-D}
    name=${option%%=*}
    [ "${cache[${name%%:*}]-}" = "${option#*=}" ] || return 1
  done
}
if ! configured; then
  cmake -S "$root" -B "$build" -G Ninja "${options[@]}"
fi
cmake --build "$build"
if [ -x "$build/bin/ToneBench" ]; then
  # With the maker's servers played on this computer (scripts/run-local.sh).
  exec "$root/scripts/run-local.sh" "$build" "$@"
else
  exec "$build/bin/coredemo" "$@"
fi
