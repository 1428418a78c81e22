#!/usr/bin/env bash
# Installs what is missing, builds ToneBench and starts it on the simulated
# interface (a KT40 Live plugged in, unless TONEBENCH_SIM_SCENARIO names a
# scenario file). Its machine root folder is a stand-in inside the build, whose
# system plug-in folder holds the test gain and delay plug-ins.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/run"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_BUILD_TESTS=OFF \
  -DTB_SYSTEM_ROOT="$build/system-root" \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
cmake --build "$build"
# The settings panel, the sound pad and the firmware dialog are native windows
# embedded in the main window, which Qt does on X11 (XWayland on a Wayland
# desktop), not on Wayland itself.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -n "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=xcb
fi
if [ -x "$build/bin/ToneBench" ]; then
  exec "$build/bin/ToneBench" "$@"
else
  exec "$build/bin/coredemo" "$@"
fi
