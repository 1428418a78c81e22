# shellcheck shell=bash
# root, work and desktop_name come from the sourcing script, which reads main.
# shellcheck disable=SC2154,SC2034
# Sourced by the scripts that drive ToneBench on a virtual desktop as a person
# does (scripts/screenshots.sh, bench/audiofile/pad-loads.sh): a display of
# its own with a window manager, the program started with nothing of the
# caller's settings, its windows found by title and place.
#
# The sourcing script sets $root (the tree), $work (its own fresh folder) and
# $desktop_name (its name, for its messages); it ends the session with
# desktop_stop (in its exit trap). The session sets xvfb, openbox and
# tonebench (the processes, empty when not running), DISPLAY and main (the
# main window).

xvfb="" openbox="" tonebench="" main=""

# Ends the script with status 1: the message, and the last lines ToneBench
# printed, if any.
fail() {
  echo "$desktop_name: $*" >&2
  if [ -s "$work/run.log" ]; then
    echo "$desktop_name: the last lines ToneBench and run-local printed:" >&2
    tail -n 20 "$work/run.log" >&2
  fi
  exit 1
}

# Polls the command until it succeeds, at most for the given seconds; fails
# at once when ToneBench, once started, has ended.
wait_for() {
  local what=$1 seconds=$2
  shift 2
  local tries=$((seconds * 10))
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "$what did not come within $seconds s"
    if [ -n "$tonebench" ] && ! kill -0 "$tonebench" 2>/dev/null; then
      fail "ToneBench ended while waiting for $what"
    fi
    sleep 0.1
  done
}

# A display of its own (Xvfb chooses a free one and names it) with openbox.
# A busy machine's server has taken over 10 s to come up: it gets a minute.
desktop_start() {
  Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  wait_for "the virtual display" 60 test -s "$work/display"
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  openbox=$!
  # Called through wait_for.
  # shellcheck disable=SC2317
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_for "the window manager" 60 wm_running
}

# Starts the build's ToneBench through scripts/run-local.sh, its output in
# $work/run.log, in the default world with the built-in settings: a home,
# runtime and temporary folder of its own under $work, and none of the
# caller's ToneBench settings, display or folders. What else it is to get
# (TONEBENCH_SYSTEM_ROOT, ...) the caller exports after desktop_isolate.
desktop_isolate() {
  local name
  while read -r name; do
    unset "$name"
  done < <(compgen -e | grep '^TONEBENCH_' || true)
  unset WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
  mkdir -p "$work/home" "$work/runtime" "$work/tmp"
  chmod 700 "$work/runtime"
  export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb
}
desktop_run() {
  "$root/scripts/run-local.sh" "$1" >"$work/run.log" 2>&1 &
  tonebench=$!
}

# Ends ToneBench (through its quit sequence), the window manager and the
# display, those that run.
desktop_stop() {
  if [ -n "$tonebench" ]; then
    kill -TERM "$tonebench" 2>/dev/null
    wait "$tonebench" 2>/dev/null
  fi
  local pid
  for pid in $openbox $xvfb; do
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  tonebench="" openbox="" xvfb=""
}

logged() { grep -qF -- "$1" "$work/run.log"; }

# The program's windows that are on screen, one "id name" a line.
shown_windows() {
  local id name
  xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "\([^"]*\)": ("ToneBench".*/\1 \2/p' |
    while read -r id name; do
      if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        echo "$id $name"
      fi
    done
}
gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# Where a window is on the screen, as WIDTHxHEIGHT+X+Y.
place() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width/ {w=$NF} /^ *Height/ {h=$NF} END {print w "x" h "+" x "+" y}'
}
width() { place "$1" | cut -dx -f1; }
height() { place "$1" | sed 's/^[0-9]*x\([0-9]*\)+.*/\1/'; }

# The main window, into "main": the program's window at least 1000 pixels
# wide.
find_main() {
  local id name
  while read -r id name; do
    if [ "$name" = "ToneBench 2" ] && [ "$(width "$id")" -ge 1000 ]; then
      main=$id
      return 0
    fi
  done < <(shown_windows)
  return 1
}
