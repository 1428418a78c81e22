#!/usr/bin/env bash
# Fuzzes every target of fuzz/ with clang's libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer, SECONDS each (60 by default), one after the
# other:
#
#   bash scripts/fuzz.sh [SECONDS]
#
# The targets are built with clang in build/fuzz. Each starts from its seed
# corpus (fuzz/corpus/<name>, only read) and from what earlier runs found;
# new inputs are kept in build/fuzz-corpus/<name>, outside the tree. A crash,
# leak, time-out or memory blow-up leaves its input in
# build/fuzz-crashes/<name>/ with the command that replays it; the script then
# ends with status 1 once every target has run. Set TB_FUZZ_TARGETS to a list
# of names (e.g. "wav_file host_frames") to fuzz only those. -h and --help
# print this text.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=usage.sh
. "$root/scripts/usage.sh"
answer_arguments 1 "$@"
seconds=${1:-60}
# libFuzzer reads its time as an int: nine digits at most.
if ! [[ "$seconds" =~ ^0*[1-9][0-9]{0,8}$ ]]; then
  echo "fuzz.sh: SECONDS is a whole number from 1 to 999999999, not $seconds" >&2
  usage >&2
  exit 2
fi
seconds=$((10#$seconds))
"$root/scripts/install-deps.sh"

cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

build="$root/build/fuzz"
# -O1 keeps the fuzzer fast; Debug keeps every assertion of ours and of Qt.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DTB_SANITIZE=address,undefined,fuzzer-no-link -DTB_FUZZ_ENGINE=libfuzzer \
  -DTB_BUILD_BENCH=OFF -DTB_BUILD_TOOLS=OFF "${launcher[@]}"
cmake --build "$build" -j "$jobs" --target fuzz_targets

names=()
if [ -n "${TB_FUZZ_TARGETS:-}" ]; then
  read -r -a names <<<"$TB_FUZZ_TARGETS"
else
  for dir in "$root"/fuzz/corpus/*/; do
    names+=("$(basename "$dir")")
  done
fi

symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1${symbolizer:+:external_symbolizer_path=$symbolizer}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${symbolizer:+:external_symbolizer_path=$symbolizer}"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
# The targets' own files (and whatever a crash leaves) stay in the build folder.
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"

failed=()
for name in "${names[@]}"; do
  binary="$build/bin/fuzz_$name"
  if [ ! -x "$binary" ]; then
    echo "fuzz.sh: no target fuzz_$name" >&2
    failed+=("$name")
    continue
  fi
  corpus="$root/build/fuzz-corpus/$name"
  crashes="$root/build/fuzz-crashes/$name"
  mkdir -p "$corpus" "$crashes"
  echo "=== $name: ${seconds} s"
  before=$(ls -A "$crashes" | wc -l)
  # A target that needs a sanitizer setting of its own carries it
  # (__asan_default_options), so its corpus replay has it too.
  status=0
  "$binary" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" "$root/fuzz/corpus/$name" || status=$?
  after=$(ls -A "$crashes" | wc -l)
  if [ "$status" -ne 0 ] || [ "$after" -ne "$before" ]; then
    failed+=("$name")
    echo "=== $name: FAILED (status $status). Inputs it left, and how to replay them:"
    for input in $(ls -t "$crashes" | head -n $((after - before > 0 ? after - before : 1))); do
      echo "    $binary $crashes/$input"
      echo "    (without clang: $root/build/test-asan/bin/fuzz_$name $crashes/$input)"
    done
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in: ${failed[*]} (inputs in build/fuzz-crashes/)" >&2
  exit 1
fi
echo "fuzz.sh: ${#names[@]} targets fuzzed for ${seconds} s each, no finding"
