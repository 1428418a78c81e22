#!/usr/bin/env bash
# A later start of the first command with nothing changed, against the start
# of the script it ends in, measured in the same run, turn about:
#   - bash scripts/run.sh: the package check, CMake when the build folder
#     needs it, the build (nothing to do), then scripts/run-local.sh;
#   - bash scripts/run-local.sh build/run: tbserver and ToneBench alone.
# Both run without a display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM
# unset), where ToneBench ends at once with its "no display found" line and
# status 1: the time measured is from exec to the command's end. Each
# command runs once first, unmeasured; a measured run of scripts/run.sh that
# compiled anything stops the script, since something had changed, and one
# where CMake configured the build folder again says so. Prints every run,
# the medians and their ratio.
#
# usage: bench/startup/first-command.sh [--repeat N]
#   --repeat  measured runs of each command (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/usage.sh
. "$root/scripts/usage.sh"
repeat=5
while [ $# -gt 0 ]; do
  case "$1" in
    --repeat) repeat=$2; shift 2 ;;
    *)
      # -h and --help: the head comment, status 0; anything else: the same
      # on standard error, status 2.
      refuse_argument "$1"
      ;;
  esac
done
build="$root/build/run"
[ -x "$build/bin/ToneBench" ] || { echo "no $build/bin/ToneBench: run scripts/run.sh once first" >&2; exit 2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tb-first-command.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# One run: prints the milliseconds from exec to the end; the output is kept
# in $tmp/out.
run() {
  local start end status=0
  start=$EPOCHREALTIME
  "$@" >"$tmp/out" 2>&1 </dev/null || status=$?
  end=$EPOCHREALTIME
  if [ "$status" -ne 1 ] || ! grep -q 'no display found' "$tmp/out"; then
    echo "$* did not end with ToneBench's no-display line (status $status):" >&2
    tail -n 20 "$tmp/out" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f\n", (b - a) * 1000 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "First command, nothing changed: scripts/run.sh against scripts/run-local.sh build/run," \
  "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
run bash "$root/scripts/run.sh" >/dev/null
run bash "$root/scripts/run-local.sh" "$build" >/dev/null
: >"$tmp/full.txt"
: >"$tmp/local.txt"
for i in $(seq "$repeat"); do
  f=$(run bash "$root/scripts/run.sh")
  if grep -q -e '] Building ' -e '] Linking ' "$tmp/out"; then
    echo "scripts/run.sh compiled in run $i: something changed meanwhile" >&2
    grep -e '] Building ' -e '] Linking ' "$tmp/out" | head -n 5 >&2
    exit 1
  fi
  configured=""
  if grep -q '^-- Configuring done' "$tmp/out"; then
    configured=" (CMake configured)"
  fi
  l=$(run bash "$root/scripts/run-local.sh" "$build")
  echo "$f" >>"$tmp/full.txt"
  echo "$l" >>"$tmp/local.txt"
  echo "run $i: scripts/run.sh $f ms$configured, scripts/run-local.sh $l ms"
done
fm=$(median <"$tmp/full.txt")
lm=$(median <"$tmp/local.txt")
awk -v f="$fm" -v l="$lm" 'BEGIN {
  printf "median: scripts/run.sh %d ms, scripts/run-local.sh %d ms, ratio %.2f, difference %d ms\n", f, l, f / l, f - l
}'
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
