#!/usr/bin/env bash
# What loading pads all day leaves in ToneBench itself: starts the ToneBench
# of a finished build (the first command's, build/run, by default) through
# scripts/run-local.sh, on a virtual display of its own (Xvfb with the openbox
# window manager), in a home, runtime and temporary folder of its own, and
# chooses file after file through the sound pad's dialogs as a person does,
# with clicks and keys sent by xdotool: the pad's "…", "Choose file…", the
# file's path typed in the file dialog, Return, and once the pad has its clip,
# "Close"; pads 1 to 8 by turns, the kinds by turns.
#
#   bench/audiofile/pad-loads.sh [--build DIR] [--counts 100,200,300]
#                                [--kinds mp4,mkv,ts,webm,mp3,wav]
#                                [--seconds 10] [--dir FOLDER] [--settle 3]
#
#   --build    the build folder holding bin/ToneBench, bin/tbserver and
#              bin/bench_audiomemory (default: build/run of this tree)
#   --counts   after how many loads the memory is read (default 100,200,300)
#   --kinds    the files loaded by turns: mp4, mkv, ts (10-s 720p music videos,
#              H.264 and AAC), webm (VP9 and Opus), mp3, wav (their sound alone)
#   --seconds  length of the files (default 10)
#   --dir      folder of the files, kept for the next run (default a
#              temporary one); bench_audiomemory makes them there once
#   --settle   seconds the program is left alone after the load of a count
#              before its memory is read, as a person picks the next file
#              (default 3: past the second after which ToneBench gives back
#              the memory its loads freed)
#
# After each count it prints the loads, ToneBench's resident memory and its
# high-water mark (MB, 10^6 bytes, /proc/PID/status), its threads, the loads
# that loaded so far, the seconds since the first load, and the processor
# time and minor page faults of ToneBench since its start; last the growth
# from the first count to the last and "N of N loaded". It ends with status 1
# when a load fails (the pad says why, the log line is shown), when a window
# does not come or go, or when ToneBench ends on its way.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/usage.sh
. "$root/scripts/usage.sh"
build="$root/build/run"
counts=100,200,300
kinds=mp4,mkv,ts,webm,mp3,wav
seconds=10
dir=""
settle=3
while [ $# -gt 0 ]; do
  case "$1" in
    --build | --counts | --kinds | --seconds | --dir | --settle)
      if [ $# -lt 2 ]; then
        echo "$(basename "$0"): $1 wants a value" >&2
        usage >&2
        exit 2
      fi
      case "$1" in
        --build) build=$2 ;;
        --counts) counts=$2 ;;
        --kinds) kinds=$2 ;;
        --seconds) seconds=$2 ;;
        --dir) dir=$2 ;;
        --settle) settle=$2 ;;
      esac
      shift 2
      ;;
    *)
      refuse_argument "$1"
      ;;
  esac
done
for program in ToneBench tbserver bench_audiomemory; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "pad-loads: $build/bin/$program is missing: build it first" >&2
    exit 2
  fi
done
build=$(cd "$build" && pwd)
IFS=, read -r -a count_list <<<"$counts"
IFS=, read -r -a kind_list <<<"$kinds"
last_count=0
for count in "${count_list[@]}"; do
  if ! [[ "$count" =~ ^[1-9][0-9]*$ ]] || [ "$count" -le "$last_count" ]; then
    echo "pad-loads: --counts takes rising whole numbers, such as 100,200,300" >&2
    exit 2
  fi
  last_count=$count
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tonebench-padloads.XXXXXX")
desktop_name="pad-loads"
# shellcheck source=../../scripts/desktop-session.sh
. "$root/scripts/desktop-session.sh"
finish() {
  set +e
  desktop_stop
  rm -rf "$work"
}
trap finish EXIT
# The files, made by the benchmark that loads them into the pad widget alone
# (one load there, offscreen), under the names it gives them.
[ -n "$dir" ] || dir="$work/files"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
QT_QPA_PLATFORM=offscreen "$build/bin/bench_audiomemory" --pads "$kinds" --counts 1 --seconds "$seconds" \
  --dir "$dir" >/dev/null 2>"$work/files.log" || { cat "$work/files.log" >&2; fail "the files were not made"; }
files=()
for kind in "${kind_list[@]}"; do
  case "$kind" in
    mp3 | wav) file="$dir/clip_${seconds}s.$kind" ;;
    *) file="$dir/music_video_${seconds}s_720p.$kind" ;;
  esac
  [ -f "$file" ] || fail "no file $file of kind $kind"
  files+=("$file")
done

desktop_start

# The default world and the built-in settings, as scripts/screenshots.sh
# starts it.
desktop_isolate
desktop_run "$build"

wait_for "the main window" 60 find_main
wait_for "the sound pad" 30 logged "initSoundPadWidget"
# The update check's answer comes a second after the start: past it, nothing
# of the start-up is left to allocate.
wait_for "the update check" 30 logged '[AppVersionManager] Need update'
program=$(pgrep -P "$tonebench" -x ToneBench) || fail "no ToneBench process under run-local"

# The window titled TITLE that is on screen, into "found".
found=""
window_titled() {
  local id name
  while read -r id name; do
    if [ "$name" = "$1" ]; then
      found=$id
      return 0
    fi
  done < <(shown_windows)
  return 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# The outcomes the log holds: "[Panelkit] pad N loaded ..." and "[Panelkit]
# pad N cannot load ...".
outcomes() { grep -cE '\[Panelkit\] pad [0-9]+ (loaded|cannot load)' "$work/run.log" || true; }
outcomes_reach() { [ "$(outcomes)" -ge "$1" ]; }
status_kb() { awk -v key="$1:" '$1 == key {print $2}' "/proc/$program/status"; }
# The program's minor page faults and processor time (s) since its start.
faults() { sed 's/^.*) //' "/proc/$program/stat" | awk '{print $8}'; }
cpu_s() { sed 's/^.*) //' "/proc/$program/stat" | awk -v hz="$(getconf CLK_TCK)" '{printf "%.1f", ($12 + $13) / hz}'; }
mb() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb * 1024 / 1e6}'; }

# The sound pad sits at the right of the main window, its pads two by two;
# each pad's "…" at its top right (main window coordinates, at the window's
# first size). In the pad's dialog: "Choose file…", and "Close".
pad_x=(1033 1218)
pad_y=(135 212 290 367)
loaded=0
started=$(date +%s%N)
first_rss="" first_hwm="" first_count=""
printf '%6s %8s %8s %8s %7s %9s %8s %9s\n' loads "RSS MB" "HWM MB" threads loaded seconds "CPU s" faults
for ((n = 1; n <= last_count; n++)); do
  pad=$(((n - 1) % 8))
  file=${files[$(((n - 1) % ${#files[@]}))]}
  click "$main" "${pad_x[$((pad % 2))]}" "${pad_y[$((pad / 2))]}"
  wait_for "pad $((pad + 1))'s dialog (load $n)" 15 window_titled "Pad $((pad + 1)) — ToneBench 2"
  preset=$found
  click "$preset" 296 50
  wait_for "the file dialog (load $n)" 15 window_titled "Choose an audio file — ToneBench 2"
  chooser=$found
  # Whatever the name field kept from the last choice is typed over.
  xdotool key ctrl+a
  xdotool type --delay 2 "$file"
  xdotool key Return
  wait_for "the outcome of load $n" 120 outcomes_reach "$n"
  last=$(grep -E '\[Panelkit\] pad [0-9]+ (loaded|cannot load)' "$work/run.log" | tail -n 1)
  case "$last" in
    *"pad $pad loaded"*) loaded=$((loaded + 1)) ;;
    *) fail "load $n, $file on pad $((pad + 1)): $last" ;;
  esac
  # The clip the pad took is the file typed.
  decoding=$(grep -F '[Panelkit] pad ' "$work/run.log" | grep -F ' decoding ' | tail -n 1)
  [[ "$decoding" == *"pad $pad decoding \"$file\""* ]] || fail "load $n went astray: $decoding"
  wait_for "the file dialog's close (load $n)" 10 gone "$chooser"
  # The first click after the file dialog has gone only gives the pad's
  # dialog the focus back, hence the clicks on "Close" until it goes.
  close_preset() {
    gone "$preset" && return 0
    # It may go between the look and the click.
    click "$preset" 318 108 2>/dev/null || true
    sleep 0.05
    gone "$preset"
  }
  wait_for "the close of pad $((pad + 1))'s dialog (load $n)" 10 close_preset
  if [[ ",$counts," == *",$n,"* ]]; then
    sleep "$settle"
    rss=$(status_kb VmRSS)
    hwm=$(status_kb VmHWM)
    threads=$(status_kb Threads)
    printf '%6d %8s %8s %8d %7d %9.1f %8s %9d\n' "$n" "$(mb "$rss")" "$(mb "$hwm")" "$threads" "$loaded" \
      "$(awk -v ns=$(($(date +%s%N) - started)) 'BEGIN {print ns / 1e9}')" "$(cpu_s)" "$(faults)"
    if [ -z "$first_count" ]; then
      first_count=$n first_rss=$rss first_hwm=$hwm
    fi
  fi
done
printf '%6s %+8.1f %+8.1f\n' "$last_count-$first_count" \
  "$(awk -v a="$rss" -v b="$first_rss" 'BEGIN {print (a - b) * 1024 / 1e6}')" \
  "$(awk -v a="$hwm" -v b="$first_hwm" 'BEGIN {print (a - b) * 1024 / 1e6}')"
echo "$loaded of $last_count loaded"
