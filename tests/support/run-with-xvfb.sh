#!/bin/sh
# Runs a test on a private X server with Qt's xcb platform, for tests that
# need what the offscreen platform lacks (native child windows, their
# placement and mapping). Xvfb picks a free display itself (-displayfd), so
# tests run side by side without racing for a display number.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
server=$!
i=0
while [ ! -s "$dir/display" ] && [ $i -lt 100 ]; do
  if ! kill -0 "$server" 2>/dev/null; then
    cat "$dir/xvfb.log" >&2
    rm -rf "$dir"
    echo "Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.1
  i=$((i + 1))
done
display=$(head -n 1 "$dir/display")
if [ -z "$display" ]; then
  kill "$server" 2>/dev/null
  rm -rf "$dir"
  echo "Xvfb gave no display" >&2
  exit 1
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $rc
