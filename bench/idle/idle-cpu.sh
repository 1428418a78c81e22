#!/usr/bin/env bash
# What ToneBench costs when nothing changes: starts it on the default world in
# a home of its own, lets it settle, and prints for each state the CPU time
# each thread used over a fixed stretch of wall time, as a percentage of one
# core, with the total. Threads of the same name are summed (the count is
# shown), so a regression names its thread.
#
# States, in this order:
#   playing  the default world as it starts: the two tone applications play
#            (not routed into the mixer), no input signal
#   moving   as playing, and a sine on In 1 and In 2 of the interface: the
#            hardware and output meters move
#   silent   every application stopped, no input signal
#
# CPU time comes from /proc/<pid>/task/<tid>/schedstat (nanoseconds on the
# CPU), which a loaded machine disturbs far less than a wall-clock ratio.
#
# usage: bench/idle/idle-cpu.sh [--build DIR] [--xvfb] [--seconds N]
#                               [--repeat N] [--settle N] [--states "a b"]
#   --build    the build folder holding bin/ToneBench and bin/tbsim
#              (default: build/run of this tree)
#   --xvfb     run on a private X server with the xcb platform (default:
#              the offscreen platform)
#   --seconds  wall time of one measurement (default 10)
#   --repeat   measurements per state (default 3)
#   --settle   seconds to wait after start-up and after each change of
#              state (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/usage.sh
. "$root/scripts/usage.sh"
build="$root/build/run"
xvfb=0
seconds=10
repeat=3
settle=5
states="playing moving silent"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --xvfb) xvfb=1; shift ;;
    --seconds) seconds=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --states) states=$2; shift 2 ;;
    *)
      # -h and --help: the head comment, status 0; anything else: the same
      # on standard error, status 2.
      refuse_argument "$1"
      ;;
  esac
done
program="$build/bin/ToneBench"
tbsim="$build/bin/tbsim"
[ -x "$program" ] && [ -x "$tbsim" ] || { echo "no ToneBench or tbsim in $build/bin" >&2; exit 2; }

# shellcheck source=../support/session.sh
. "$root/bench/support/session.sh"
bench_session tb-idle "$xvfb"

env "${env_vars[@]}" "$program" >"$tmp/out" 2>"$tmp/err" &
pid=$!
for _ in $(seq 600); do
  grep -q "entering event loop" "$tmp/err" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { cat "$tmp/err" >&2; echo "ToneBench ended at start-up" >&2; exit 1; }
  sleep 0.1
done
sim() { env XDG_RUNTIME_DIR="$tmp/xdg" "$tbsim" "$@" >/dev/null; }

# One line per thread: "tid nanoseconds<TAB>name".
snapshot() {
  local t name
  for t in /proc/"$pid"/task/*; do
    name=$(cat "$t/comm" 2>/dev/null || echo '?')
    [ "${t##*/}" = "$pid" ] && name="main thread"
    printf '%s %s\t%s\n' "${t##*/}" "$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0)" "$name"
  done
}

# Prints the threads' share of one core between two snapshots, by name.
report() {
  awk -v wall="$3" -F'\t' '
    FNR == NR { split($1, k, " "); before[k[1]] = k[2]; next }
    {
      split($1, k, " "); used = k[2] - ((k[1] in before) ? before[k[1]] : 0)
      if (used < 0) used = 0
      ns[$2] += used; n[$2]++; total += used
    }
    END {
      for (name in ns) printf "  %7.3f %%  %-18s x%d\n", 100 * ns[name] / wall, name, n[name]
      printf "  %7.3f %%  TOTAL\n", 100 * total / wall
    }' "$1" "$2" | sort -k1,1 -g -r
}

echo "ToneBench idle CPU: $program, $platform, ${seconds} s per measurement, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
sleep "$settle"
for state in $states; do
  case "$state" in
    playing) ;;
    moving)
      sim signal kt40-live-r2 1 sine 440 0.5
      sim signal kt40-live-r2 2 sine 330 0.5 ;;
    silent)
      sim signal kt40-live-r2 1 silence
      sim signal kt40-live-r2 2 silence
      sim app stop com.example.toneplayer
      sim app stop com.example.radiotuner ;;
    *) echo "unknown state $state" >&2; exit 2 ;;
  esac
  sleep "$settle"
  totals=()
  for run in $(seq "$repeat"); do
    snapshot >"$tmp/a"
    t0=$(date +%s%N)
    sleep "$seconds"
    snapshot >"$tmp/b"
    t1=$(date +%s%N)
    report "$tmp/a" "$tmp/b" $((t1 - t0)) >"$tmp/report"
    echo "[$state] run $run of $repeat (% of one core)"
    grep -v '^ *0\.000 %' "$tmp/report"
    totals+=("$(awk '/TOTAL/ { print $1 }' "$tmp/report")")
  done
  median=$(printf '%s\n' "${totals[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "[$state] TOTAL per run: ${totals[*]} %; median $median % of one core"
done
