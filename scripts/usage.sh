# shellcheck shell=bash
# Sourced, not run, by the scripts beside it, before they install or build
# anything. A script's usage is its head comment, from the line after the
# first to the first line that is not a comment: one text for the reader of
# the file and for --help. Run by itself, it prints this text: for -h and
# --help with status 0, otherwise on standard error with status 2.

# Prints the usage of the script that sourced this one.
usage() {
  sed -n '2,${/^#/!q;s/^# \{0,1\}//p}' "$0"
}

# Ends the script with the usage on standard output and status 0 when one of
# the arguments is -h or --help.
answer_help() {
  local arg
  for arg in "$@"; do
    case "$arg" in
      -h | --help)
        usage
        exit 0
        ;;
    esac
  done
}

# Ends the script when ARG is an option: -h and --help as answer_help does,
# any other option with the usage on standard error and status 2. Anything
# else passes.
answer_option() {
  answer_help "$1"
  case "$1" in
    -*)
      echo "$(basename "$0"): unknown option $1" >&2
      usage >&2
      exit 2
      ;;
  esac
}

# Ends the script on ARG, an argument its options do not take: as
# answer_option does for an option, and for anything else with the usage on
# standard error and status 2.
refuse_argument() {
  answer_option "$1"
  echo "$(basename "$0"): unexpected argument $1" >&2
  usage >&2
  exit 2
}

# Ends the script, as answer_option does, when one of the arguments after
# MOST is an option, and with the usage on standard error and status 2 when
# there are more than MOST of them.
answer_arguments() {
  local most=$1 arg
  shift
  for arg in "$@"; do
    answer_option "$arg"
  done
  if [ $# -gt "$most" ]; then
    echo "$(basename "$0"): too many arguments ($#, at most $most)" >&2
    usage >&2
    exit 2
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  answer_arguments 0 "$@"
  usage >&2
  exit 2
fi
