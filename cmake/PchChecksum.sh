#!/usr/bin/env bash
# PchChecksum.sh COMMAND...
# Runs a compile and, when it wrote a precompiled header (-o FILE.gch), writes
# the SHA-256 of that header to FILE.gch.sum, which ccache hashes in its place
# (CCACHE_PCH_EXTSUM, cmake/TbBuildSpeed.cmake). The old checksum goes before
# the compile, so a header and a checksum of another never stand together.
out=""
previous=""
for arg in "$@"; do
  [ "$previous" = "-o" ] && out=$arg
  previous=$arg
done
case "$out" in
  *.gch) rm -f "$out.sum" ;;
  *) exec "$@" ;;
esac
"$@" || exit
sum=$(sha256sum <"$out") || exit
printf '%s\n' "${sum%% *}" >"$out.sum.tmp" && mv -f "$out.sum.tmp" "$out.sum"
