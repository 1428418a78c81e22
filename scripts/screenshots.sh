#!/usr/bin/env bash
# Makes the pictures in docs/images/ from the running program. It starts the
# ToneBench of a finished build (the first command's, build/run, by default)
# through scripts/run-local.sh, so with the maker's servers on this computer
# and the default simulated world, on a virtual display of its own (Xvfb with
# the openbox window manager), opens its windows as a person does, with clicks
# and keys sent by xdotool, and saves:
#
#   main-window.png       the main window, with a tone on "In 1"
#   plugin-manager.png    "Plugin" in the menu bar, then "Start scan"
#   settings-panel.png    "Control Panel" in the menu bar
#   firmware-dialog.png   the settings panel's "Firmware Update"
#   developer-window.png  Shift+M, over the main window, with a clip on the
#                         sound pad's first pad (a sine by sox, chosen in the
#                         pad's dialog)
#
#   scripts/screenshots.sh [BUILD_FOLDER [IMAGE_FOLDER]]
#
# BUILD_FOLDER is build/run and IMAGE_FOLDER docs/images by default. ToneBench
# runs with a home, runtime and temporary folder of its own, which go at the
# end: it starts in English with nothing configured, apart from any ToneBench
# the user runs meanwhile. Its machine root is a copy of the build's stand-in
# root (BUILD_FOLDER/system-root) in the fixed folder
# /tmp/tonebench-screenshots, so the paths the pictures show are the same
# from every clone; one run at a time holds that folder, a second one waits,
# and it is left empty at the end. The pictures are stripped and stored with
# a palette of 256 colours. Each step checks that the window it opens came
# up, and the script ends with status 1 and names the step when one did not,
# or when ToneBench logged a QML warning.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=usage.sh
. "$root/scripts/usage.sh"
answer_arguments 2 "$@"
build=$(cd "${1:-$root/build/run}" && pwd)
images=${2:-$root/docs/images}

"$root/scripts/install-deps.sh"
for program in ToneBench tbserver tbsim; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "screenshots: $build/bin/$program is missing: run scripts/run.sh (or build) first" >&2
    exit 2
  fi
done
stand_in="$build/system-root"
if [ ! -d "$stand_in/Library/Audio/Plug-Ins/VST3" ]; then
  echo "screenshots: $stand_in holds no plug-in folder: run scripts/run.sh (or build) first" >&2
  exit 2
fi
mkdir -p "$images"
images=$(cd "$images" && pwd)

# The fixed folder lies where every user may write: it is taken only when it
# is this user's own, closed to others, and no link; nobody else can then
# replace it or change what it holds.
shown_root=/tmp/tonebench-screenshots
mkdir -m 700 "$shown_root" 2>/dev/null || true
if [ -L "$shown_root" ] || [ ! -d "$shown_root" ] || [ "$(stat -c %u "$shown_root")" != "$(id -u)" ] ||
  [ "$(stat -c %a "$shown_root")" != 700 ]; then
  echo "screenshots: $shown_root is not a folder of this user's closed to others: another user's run, or remove it" >&2
  exit 1
fi
exec 8<"$shown_root"
if ! flock -n 8; then
  echo "screenshots: another run is taking pictures; waiting for it to end"
  flock 8
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tonebench-shots.XXXXXX")
desktop_name="screenshots"
# shellcheck source=desktop-session.sh
. "$root/scripts/desktop-session.sh"
finish() {
  set +e
  desktop_stop
  rm -rf "$work"
  find "$shown_root" -mindepth 1 -delete
}
trap finish EXIT
find "$shown_root" -mindepth 1 -delete
cp -RL "$stand_in/." "$shown_root/"

desktop_start

# The default world and the built-in settings: nothing of the caller's
# ToneBench settings, display or folders comes along.
desktop_isolate
export TONEBENCH_SYSTEM_ROOT="$shown_root"
desktop_run "$build"

wait_for "the main window" 60 find_main
# The sound pad and the settings panel have their versions, the firmware
# server has answered and the update check has run (one second after start).
wait_for "the sound pad" 30 logged "initSoundPadWidget"
wait_for "the firmware versions over HID" 30 logged '[Panelkit] OTG firmware'
wait_for "the firmware server's answer" 30 logged 'tbserver: https GET /upinfo_test.aspx?proj_name=R2MCU'
wait_for "the update check" 30 logged '[AppVersionManager] Need update'

# Clicks at a place in a window; the pointer then leaves the program's
# windows, so that nothing is drawn hovered.
click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
  xdotool mousemove 2 2
}
# Opens a window with the given action and sets "opened" to the program's
# window that came on screen with it.
opened=""
open_with() {
  local what=$1
  shift
  local before
  before=$(shown_windows | cut -d' ' -f1)
  "$@"
  new_window() {
    local id name
    while read -r id name; do
      if ! grep -qx "$id" <<<"$before"; then
        opened=$id
        return 0
      fi
    done < <(shown_windows)
    return 1
  }
  wait_for "$what" 15 new_window
}
# Saves the screen's area of a window as a PNG of 256 colours.
shoot() {
  sleep 1
  import -window root -crop "$(place "$1")" +repage "$work/shot.png"
  convert "$work/shot.png" -strip +dither -colors 256 -define png:compression-level=9 "PNG8:$images/$2"
  echo "screenshots: $images/$2 ($(stat -c %s "$images/$2") bytes)"
}

# The main window, with a tone on "In 1" moving its meter.
XDG_RUNTIME_DIR="$work/runtime" "$build/bin/tbsim" signal kt40-live-r2 1 sine 440 0.5 >/dev/null
xdotool mousemove 2 2
sleep 1
shoot "$main" main-window.png

# The plug-in manager after a scan of the system's plug-in folder, whose
# results the scan workers write into VstScanList.json.
open_with "the plug-in manager" click "$main" 287 56
manager=$opened
click "$manager" 120 83
scan_list="$HOME/AppData/Roaming/KelvoToneBench2x2/VstScanList.json"
scanned() { grep -q pbx_gain "$scan_list" 2>/dev/null && grep -q pbx_delay "$scan_list"; }
wait_for "the plug-in scan" 30 scanned
shoot "$manager" plugin-manager.png
click "$manager" $(($(width "$manager") - 25)) 24
wait_for "the plug-in manager's close" 10 gone "$manager"

# The settings panel, and from it the firmware dialog.
open_with "the settings panel" click "$main" 175 56
panel=$opened
shoot "$panel" settings-panel.png
open_with "the firmware dialog" click "$panel" $(($(width "$panel") / 2)) $(($(height "$panel") - 37))
dialog=$opened
wait_for "the firmware dialog's decision" 30 logged '[VersionCheck] firmware too old'
shoot "$dialog" firmware-dialog.png
click "$dialog" $(($(width "$dialog") - 25)) 24
wait_for "the firmware dialog's close" 10 gone "$dialog"

# A clip on the sound pad's first pad, chosen as a person does: the empty
# pad opens its dialog, "Choose file..." Qt's file dialog, where the path is
# typed. The first click after the file dialog has gone only gives the pad's
# dialog the focus back, hence the clicks on "Close" until it goes.
sox -q -n -r 48000 -c 2 -b 16 "$work/Jingle.wav" synth 3 sine 660 fade 0 3 0.5 vol 0.5
open_with "the pad's dialog" click "$main" 965 160
preset=$opened
open_with "the file dialog" click "$preset" 296 50
chooser=$opened
xdotool type --delay 20 "$work/Jingle.wav"
xdotool key Return
wait_for "the clip on the first pad" 30 logged '[Panelkit] pad 0 loaded'
wait_for "the file dialog's close" 10 gone "$chooser"
close_preset() {
  gone "$preset" && return 0
  click "$preset" 318 108
  gone "$preset"
}
wait_for "the pad's dialog's close" 10 close_preset

# The developer window, over the main window.
click "$main" 600 15
open_with "the developer window" xdotool key shift+m
shoot "$main" developer-window.png

kill -TERM "$tonebench"
status=0
wait "$tonebench" || status=$?
tonebench=""
[ "$status" -eq 0 ] || fail "ToneBench ended with status $status"
if grep -E '\.qml:[0-9]+|QQmlComponent|QQmlApplicationEngine failed' "$work/run.log" >&2; then
  fail "ToneBench logged the QML warnings above"
fi
