#!/usr/bin/env bash
# ToneBench's start-up against a bare Qt Quick Controls window
# (bench_bare_window), measured in the same run, turn about:
#   - the time from exec to the event loop: from just before the program is
#     started to the moment its standard error says it enters the event loop
#     ("entering event loop", ToneBench's start-up log line);
#   - the peak memory (VmHWM, the peak resident set) once it has run for
#     --settle seconds at the event loop (ToneBench's deferred start comes
#     one second after the window).
# Each program runs once first, unmeasured (a warm page cache, and ToneBench
# starts with the configuration a first start leaves, as on any later day).
# Prints every run, the medians and ToneBench's median over the bare window's.
#
# usage: bench/startup/startup.sh [--build DIR] [--repeat N] [--settle N] [--xvfb]
#   --build   the build folder holding bin/ToneBench and bin/bench_bare_window
#             (default: build/run of this tree)
#   --repeat  measured runs of each program (default 7)
#   --settle  seconds at the event loop before the memory is read (default 3)
#   --xvfb    run on a private X server with the xcb platform (default:
#             the offscreen platform)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/usage.sh
. "$root/scripts/usage.sh"
build="$root/build/run"
repeat=7
settle=3
xvfb=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --xvfb) xvfb=1; shift ;;
    *)
      # -h and --help: the head comment, status 0; anything else: the same
      # on standard error, status 2.
      refuse_argument "$1"
      ;;
  esac
done
tonebench="$build/bin/ToneBench"
bare="$build/bin/bench_bare_window"
[ -x "$tonebench" ] && [ -x "$bare" ] || { echo "no ToneBench or bench_bare_window in $build/bin" >&2; exit 2; }

# shellcheck source=../support/session.sh
. "$root/bench/support/session.sh"
bench_session tb-startup "$xvfb"

# One run: prints "<ms to the event loop> <peak KiB>".
run() {
  local program=$1 start line stamp peak
  : >"$tmp/err"
  start=$EPOCHREALTIME
  env "${env_vars[@]}" "$program" >/dev/null \
    2> >(while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$tmp/err") &
  pid=$!
  stamp=""
  for _ in $(seq 1200); do
    stamp=$(awk '/entering event loop/ { print $1; exit }' "$tmp/err")
    [ -n "$stamp" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "$program ended before its event loop" >&2; exit 1; }
    sleep 0.05
  done
  [ -n "$stamp" ] || { echo "$program did not reach its event loop" >&2; exit 1; }
  sleep "$settle"
  peak=$(awk '/^VmHWM:/ { print $2 }' /proc/"$pid"/status)
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  awk -v a="$start" -v b="$stamp" -v p="$peak" 'BEGIN { printf "%.0f %d\n", (b - a) * 1000, p }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Start-up: $tonebench against $bare, $platform, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
run "$bare" >/dev/null
run "$tonebench" >/dev/null
: >"$tmp/bare.txt"
: >"$tmp/tonebench.txt"
for i in $(seq "$repeat"); do
  b=$(run "$bare")
  t=$(run "$tonebench")
  echo "$b" >>"$tmp/bare.txt"
  echo "$t" >>"$tmp/tonebench.txt"
  echo "run $i: bare window ${b% *} ms, ${b#* } KiB peak; ToneBench ${t% *} ms, ${t#* } KiB peak"
done
bt=$(cut -d' ' -f1 "$tmp/bare.txt" | median)
bm=$(cut -d' ' -f2 "$tmp/bare.txt" | median)
tt=$(cut -d' ' -f1 "$tmp/tonebench.txt" | median)
tm=$(cut -d' ' -f2 "$tmp/tonebench.txt" | median)
awk -v bt="$bt" -v bm="$bm" -v tt="$tt" -v tm="$tm" 'BEGIN {
  printf "median exec to event loop: bare window %d ms, ToneBench %d ms, ratio %.2f\n", bt, tt, tt / bt
  printf "median peak memory: bare window %.1f MiB, ToneBench %.1f MiB, ratio %.2f\n", bm / 1024, tm / 1024, tm / bm
}'
