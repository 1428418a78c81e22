#!/usr/bin/env bash
# Installs what is missing, builds the tree with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; builds the fuzz targets once
# more without a sanitizer; then builds again with ThreadSanitizer and runs
# the threaded tests. Each step ends with a line "test.sh: <step> took N s",
# and the last one gives the whole run.
#
#   bash scripts/test.sh
#
# It takes no arguments. CMAKE_BUILD_PARALLEL_LEVEL=N limits the build and
# test jobs (every core by default); TB_SKIP_TSAN=1 leaves the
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
# CMAKE_BUILD_PARALLEL_LEVEL limits the build and test jobs (every core by default).
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# The sanitizer builds link the tree's own libraries as shared libraries and
# compile the larger ones a batch of sources at a time (cmake/TbTargets.cmake):
# what the programs do is the same, the build much quicker. The plain build
# below compiles every source on its own, as a developer's build does, so a
# source that leans on what another one of its batch includes still shows.
asan="$root/build/test-asan"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=address,undefined \
  -DTB_BUILD_BENCH=OFF -DTB_SHARED_INTERNAL_LIBS=ON -DTB_UNITY_BUILD=ON "${launcher[@]}"
cmake --build "$asan" -j "$jobs"
step_done "the sanitizer build"
(cd "$asan" && ctest --output-on-failure -j "$jobs" --timeout 600)
step_done "the sanitizer build's tests"

# The fuzz targets and their support are the code closest to the sanitizers
# (a sanitizer's function called by name links only where a runtime is
# there), and a developer's plain build of the tree builds them too: they are
# built here as that build does, without a sanitizer or build type. Nothing
# runs; the link is the check.
plain="$root/build/fuzz-plain"
cmake -S "$root" -B "$plain" -G Ninja -DTB_BUILD_BENCH=OFF -DTB_BUILD_TOOLS=OFF "${launcher[@]}"
cmake --build "$plain" -j "$jobs" --target fuzz_targets
step_done "the plain build of the fuzz targets"

if [ "${TB_SKIP_TSAN:-0}" != 1 ]; then
  tsan="$root/build/test-tsan"
  cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=thread \
    -DTB_BUILD_BENCH=OFF -DTB_BUILD_TOOLS=OFF -DTB_SHARED_INTERNAL_LIBS=ON -DTB_UNITY_BUILD=ON "${launcher[@]}"
  # Only what the threaded tests need is built here.
  targets=$(cd "$tsan" && ctest -N -L threaded | sed -n 's/^ *Test *#[0-9]*: *//p')
  if [ -n "$targets" ]; then
    cmake --build "$tsan" -j "$jobs" --target $targets
    step_done "the ThreadSanitizer build"
    (cd "$tsan" && ctest --output-on-failure -j "$jobs" -L threaded --timeout 600)
    step_done "the ThreadSanitizer build's tests"
  else
    echo "No threaded tests yet."
  fi
fi
echo "test.sh: everything took $((SECONDS - started)) s"
