#!/usr/bin/env bash
# Installs what is missing from scripts/debian-packages.txt (Debian 12), with
# apt-get, as root or through sudo:
#
#   bash scripts/install-deps.sh
#
# It takes no arguments. The two commands, scripts/fuzz.sh and
# scripts/screenshots.sh run it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=usage.sh
. "$here/usage.sh"
answer_arguments 0 "$@"
mapfile -t wanted < <(grep -v '^\s*#' "$here/debian-packages.txt" | sed '/^\s*$/d')
# One query for the whole list: every start of the first command runs this,
# and a query per package cost seconds. dpkg-query names only the packages
# it knows (and ends with status 1 when it knows not all of them); a package
# counts as there only when it is installed.
declare -A installed=()
while IFS=$'\t' read -r status name; do
  if [ "$status" = "install ok installed" ]; then
    installed[$name]=1
  fi
done < <(dpkg-query -W -f='${Status}\t${Package}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
