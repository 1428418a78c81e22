#!/usr/bin/env bash
# Installs what is missing, builds the tree with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; while those tests run, builds
# a fuzz target once more without a sanitizer and the tree again with
# ThreadSanitizer, whose threaded tests run last. Each step ends with a line
# "test.sh: <step> took N s", and the last one gives the whole run.
#
#   bash scripts/test.sh
#
# It takes no arguments. CMAKE_BUILD_PARALLEL_LEVEL=N sets the build jobs and
# the tests run at once (every core by default); TB_SKIP_TSAN=1 leaves the
# ThreadSanitizer steps out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=usage.sh
. "$root/scripts/usage.sh"
answer_arguments 0 "$@"
started=$SECONDS
step_started=$SECONDS
step_done() {
  echo "test.sh: $1 took $((SECONDS - step_started)) s"
  step_started=$SECONDS
}
"$root/scripts/install-deps.sh"
step_done "installing"
# CMAKE_BUILD_PARALLEL_LEVEL sets the build jobs (every core by default), and
# as many tests run at once. More tests at once gain little on a busy machine
# (each takes longer) and give the timing of those checking a time-out less room.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=$jobs
export QT_QPA_PLATFORM=offscreen
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Every build here links the tree's own libraries as shared libraries and
# compiles the larger ones a batch of sources at a time (cmake/TbTargets.cmake):
# what the programs do is the same, the build much quicker.
asan="$root/build/test-asan"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=address,undefined \
  -DTB_BUILD_BENCH=OFF -DTB_SHARED_INTERNAL_LIBS=ON -DTB_UNITY_BUILD=ON "${launcher[@]}"
cmake --build "$asan" -j "$jobs"
step_done "the sanitizer build"

# The builds that the sanitizer build's tests leave the processors to, while
# those tests wait. Their output goes to a log, shown when the tests are done.
later_builds() {
  local began=$SECONDS
  # The fuzz targets' support is the code closest to the sanitizers (a
  # sanitizer's function called by name links only where a runtime is
  # there), and a developer's plain build of the tree builds the targets
  # too: one of them, which links that support and of the tree only the HID
  # transport's frame readers (no GStreamer, no program library), is built
  # here as that build does, without a sanitizer or build type.
  # Nothing runs; the link is the check.
  local plain="$root/build/fuzz-plain"
  cmake -S "$root" -B "$plain" -G Ninja -DTB_BUILD_BENCH=OFF -DTB_BUILD_TOOLS=OFF \
    -DTB_SHARED_INTERNAL_LIBS=ON -DTB_UNITY_BUILD=ON "${launcher[@]}"
  cmake --build "$plain" -j "$jobs" --target fuzz_portwire_frames
  echo "test.sh: the plain build of a fuzz target took $((SECONDS - began)) s"
  began=$SECONDS
  if [ "${TB_SKIP_TSAN:-0}" = 1 ]; then
    return 0
  fi
  cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=thread \
    -DTB_BUILD_BENCH=OFF -DTB_BUILD_TOOLS=OFF -DTB_SHARED_INTERNAL_LIBS=ON -DTB_UNITY_BUILD=ON "${launcher[@]}"
  # Only what the threaded tests need is built here.
  local targets
  targets=$(threaded_tests)
  if [ -n "$targets" ]; then
    # shellcheck disable=SC2086 # one target a word
    cmake --build "$tsan" -j "$jobs" --target $targets
  fi
  echo "test.sh: the ThreadSanitizer build took $((SECONDS - began)) s"
}
tsan="$root/build/test-tsan"
# The threaded tests of the ThreadSanitizer build, a name a line.
threaded_tests() {
  (cd "$tsan" && ctest -N -L threaded | sed -n 's/^ *Test *#[0-9]*: *//p')
}
later_log="$root/build/later-builds.log"
# In a process group of their own, so that nothing of them is left running
# when this script ends early.
set -m
later_builds < /dev/null > "$later_log" 2>&1 &
later_pid=$!
set +m
trap 'kill -- "-$later_pid" 2>/dev/null || true' EXIT
tests_status=0
(cd "$asan" && ctest --output-on-failure -j "$test_jobs" --timeout 600) || tests_status=$?
step_done "the sanitizer build's tests"
if [ "$tests_status" != 0 ]; then
  echo "test.sh: the sanitizer build's tests failed; the builds beside them are stopped"
  exit "$tests_status"
fi
later_status=0
wait "$later_pid" || later_status=$?
trap - EXIT
echo "test.sh: the builds beside the tests ($later_log):"
cat "$later_log"
step_done "the rest of the builds beside the tests"
if [ "$later_status" != 0 ]; then
  exit "$later_status"
fi

if [ "${TB_SKIP_TSAN:-0}" != 1 ]; then
  if [ -n "$(threaded_tests)" ]; then
    (cd "$tsan" && ctest --output-on-failure -j "$test_jobs" -L threaded --timeout 600)
    step_done "the ThreadSanitizer build's tests"
  else
    echo "No threaded tests yet."
  fi
fi
echo "test.sh: everything took $((SECONDS - started)) s"
