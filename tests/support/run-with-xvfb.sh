#!/bin/sh
# Runs a test on a private X server with Qt's xcb platform, for tests that
# need what the offscreen platform lacks (native child windows, their
# placement and mapping). Xvfb picks a free display itself (-displayfd), so
# tests run side by side without racing for a display number.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX") || exit 1

# A server on a busy machine (two cores shared with builds, other tests and
# the sanitizers) has taken over 10 s to come up; the wait is for its answer,
# read from a pipe, so a quick server costs nothing and a slow one is given a
# minute. One that ends without a display, or stays silent that long, is
# dropped, and another started once.
wait_seconds=60

# Starts a server; with its display in $display and its process in $server,
# or, when it gave none, stopped again with its output on standard error.
start_server() {
  rm -f "$dir/display"
  mkfifo "$dir/display" || return 1
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  server=$!
  # Ends with the server's line, with its end (empty) or at the time limit.
  display=$(timeout "$wait_seconds" head -n 1 "$dir/display")
  waited=$?
  [ -n "$display" ] && return 0
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  cat "$dir/xvfb.log" >&2
  if [ $waited -eq 124 ]; then
    echo "Xvfb gave no display in $wait_seconds s" >&2
  else
    echo "Xvfb ended without a display" >&2
  fi
  return 1
}

if ! start_server; then
  echo "starting another Xvfb" >&2
  if ! start_server; then
    rm -rf "$dir"
    echo "Xvfb gave no display" >&2
    exit 1
  fi
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $rc
