#!/usr/bin/env bash
# Starts the ToneBench of a finished build with the maker's servers played on
# this computer, and ends them together:
#
#   scripts/run-local.sh BUILD_FOLDER [ToneBench arguments...]
#
# tbserver (BUILD_FOLDER/bin) serves the scenario tools/tbserver/local-servers.json
# on 127.0.0.1, on ports it chooses itself, HTTPS with a throw-away certificate
# authority that lives as long as it runs. ToneBench is pointed at it through
# its server settings (update information, packages, firmware server, offline
# tool page) and trusts that authority besides the system's, so it looks no
# host name up and connects to nothing outside this computer. When ToneBench
# ends (its window closed, Ctrl+C, SIGTERM or SIGHUP to ToneBench or to this
# script), the server is stopped and its certificate folder removed; the exit
# status is ToneBench's. Should this script be killed outright, the server
# still ends, and removes that folder, once ToneBench has ended. Without a
# display ToneBench says how to run this script on a virtual one.
# scripts/run.sh builds and then runs this; the tests run it against their
# own build. -h and --help in BUILD_FOLDER's place print this text; the
# arguments after BUILD_FOLDER, -h and --help too, are ToneBench's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=usage.sh
. "$here/usage.sh"
if [ $# -lt 1 ]; then
  usage >&2
  exit 2
fi
answer_option "$1"
build=$(cd "$1" && pwd)
bin="$build/bin"
shift
scenario="$here/../tools/tbserver/local-servers.json"
for program in ToneBench tbserver; do
  if [ ! -x "$bin/$program" ]; then
    echo "run-local: $bin/$program is missing: build it first" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tonebench-run.XXXXXX")
server=""
tonebench=""
finish() {
  trap - INT TERM HUP
  # Only when this script fails before ToneBench ended by itself.
  if [ -n "$tonebench" ] && kill -0 "$tonebench" 2>/dev/null; then
    kill -TERM "$tonebench" 2>/dev/null || true
    wait "$tonebench" 2>/dev/null || true
  fi
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    # Not for ever: a server that does not end keeps neither the terminal
    # nor its ports.
    waited=0
    while kill -0 "$server" 2>/dev/null && [ "$waited" -lt 100 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if kill -0 "$server" 2>/dev/null; then
      echo "run-local: tbserver did not end within 10 s: killed" >&2
      kill -KILL "$server" 2>/dev/null || true
    fi
    wait "$server" 2>/dev/null || true
  fi
  if [ -n "$work" ]; then
    rm -rf "$work"
  fi
}
trap finish EXIT

# Job control puts each program in a process group of its own: Ctrl+C in the
# terminal reaches this script alone, which hands it on once, so ToneBench
# sees one Ctrl+C per key press (a second one ends it at once) and the server
# keeps answering until ToneBench has quit.
set -m
mkfifo "$work/addresses" "$work/lifeline"
# The server's lifeline (see tools/tbserver/Lifeline.h): this script holds
# the only writing end and names ToneBench on it, so the server ends once
# ToneBench has, even when nothing is left to stop it. Opened for reading
# too, so that opening it waits for nobody and a write never fails.
exec 4<>"$work/lifeline"
"$bin/tbserver" --scenario "$scenario" --lifeline <"$work/lifeline" >"$work/addresses" 4>&- &
server=$!
exec 3<"$work/addresses"
http="" https="" ca=""
while [ -z "$ca" ] && read -r -t 30 -u 3 kind value; do
  case "$kind" in
    http) http=$value ;;
    https) https=$value ;;
    ca) ca=$value ;;
  esac
done
if [ -z "$http" ] || [ -z "$https" ] || [ -z "$ca" ]; then
  echo "run-local: tbserver did not start" >&2
  exit 1
fi
# Both ends of both FIFOs are open: their names are no longer needed, and
# nothing is left behind should this script be killed outright.
rm -rf "$work"
work=""
echo "run-local: the maker's servers on this computer: $http and $https (tbserver, process $server)" >&2

export TONEBENCH_UPDATE_INFO_URL="$http"
export TONEBENCH_RELEASE_PACKAGE_URL="$https"
export TONEBENCH_TEST_PACKAGE_URL="$https"
export TONEBENCH_FIRMWARE_SERVER_URL="$https"
# Opened in the web browser, which does not know the throw-away authority.
export TONEBENCH_UPDATE_SERVER_URL="$http"
export TONEBENCH_EXTRA_CA_FILE="$ca"
# What ToneBench names, without a display, to start it again on a virtual
# one: this script, so the servers come along.
printf -v TONEBENCH_LAUNCH_COMMAND '%q %q' "$here/run-local.sh" "$build"
export TONEBENCH_LAUNCH_COMMAND

# The settings panel, the sound pad and the firmware dialog are native windows
# embedded in the main window, which Qt does on X11 (XWayland on a Wayland
# desktop), not on Wayland itself.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -n "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=xcb
fi

"$bin/ToneBench" "$@" </dev/null 3<&- 4>&- &
tonebench=$!
echo "$tonebench" >&4
set +m
forward() { kill -s "$1" "$tonebench" 2>/dev/null || true; }
trap 'forward INT' INT
trap 'forward TERM' TERM
trap 'forward HUP' HUP
status=0
while :; do
  wait "$tonebench" && status=0 || status=$?
  # A signal for this script ends the wait early: wait again while ToneBench quits.
  if [ "$status" -le 128 ] || ! kill -0 "$tonebench" 2>/dev/null; then
    break
  fi
done
# Ended meanwhile: its own status, kept by the shell.
if [ "$status" -gt 128 ]; then
  wait "$tonebench" 2>/dev/null && status=0 || status=$?
fi
tonebench=""
exit "$status"
