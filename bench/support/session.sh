# Sourced by the bench scripts that start ToneBench. bench_session NAME XVFB
# gives the run a home and a private runtime folder of its own under a fresh
# temporary folder ($tmp), and the platform: offscreen, or xcb on a private
# Xvfb when XVFB is 1. It sets env_vars (the environment to start a program
# with) and platform (its name, for the report). On exit the program in $pid
# is ended through its quit sequence, the X server stopped and $tmp removed.
pid=""
server=""

bench_cleanup() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$tmp"
}

bench_session() {
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  mkdir -p "$tmp/home" "$tmp/xdg"
  chmod 700 "$tmp/xdg"
  trap bench_cleanup EXIT
  env_vars=(HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/xdg")
  if [ "$2" = 1 ]; then
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
    server=$!
    for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
    [ -s "$tmp/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    env_vars+=(DISPLAY=":$(head -n 1 "$tmp/display")" QT_QPA_PLATFORM=xcb)
    platform="xcb on Xvfb"
  else
    env_vars+=(QT_QPA_PLATFORM=offscreen)
    platform="offscreen"
  fi
}
