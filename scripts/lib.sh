# shellcheck shell=bash
# Sourced by the scripts: where they build, who owns what they leave behind, how they install
# packages and how much they print. Sourcing it moves to the top of the tree.
#   CROSSNS_BUILD_DIR  the build folder (each script has its own default)
#   CROSSNS_VERBOSE=1  every line of apt, CMake and the compiler; otherwise those go to a log that is
#                      shown only when the step fails
set -euo pipefail
# Where the caller was, for arguments that name files relative to it.
# shellcheck disable=SC2034 # read by the scripts that source this one
crossns_caller_dir="$PWD"
crossns_top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$crossns_top"

# One progress line, on standard error so that a script's own output stays clean.
say() { printf 'crossns: %s\n' "$*" >&2; }
# The script's one way out on a failure it found itself: always status 1, whatever say returned.
die() {
  say "$*"
  exit 1
}
# A verdict, in the one form the console shows (.ci/run reads these, never a script's prose).
result() { printf 'result: %s\n' "$*"; }

# Commands to run when the script ends, however it ends, in the order they were added. Each one
# runs even when one before it failed; a failed one is said, and fails a script that had passed
# (cleaning up is part of the job), while a script that had failed keeps its own status.
crossns_at_exit=()
at_exit() { crossns_at_exit+=("$1"); }
crossns_run_exit() {
  local status=$? action
  for action in "${crossns_at_exit[@]}"; do
    if ! eval "$action"; then
      say "an exit action failed: $action"
      [ "$status" -ne 0 ] || status=1
    fi
  done
  exit "$status"
}
trap crossns_run_exit EXIT

# True when root through sudo for a user, whose files should stay the user's.
through_sudo() { [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID:-}" ] && [ "$SUDO_UID" != 0 ]; }

# give_back PATH...: when the script ends, PATH (recursively) goes back to the user who called sudo.
give_back() {
  through_sudo || return 0
  local path
  for path in "$@"; do
    at_exit "[ ! -e $(printf %q "$path") ] || chown -R ${SUDO_UID}:${SUDO_GID:-$SUDO_UID} $(printf %q "$path")"
  done
}

# scratch VAR: a temporary folder in VAR, removed when the script ends (a failure included). A
# caller declares VAR first (declare VAR), which tells shellcheck that it is set.
scratch() {
  local made
  made="$(mktemp -d "${TMPDIR:-/tmp}/crossns.XXXXXX")"
  at_exit "rm -rf $(printf %q "$made")"
  printf -v "$1" '%s' "$made"
}

# How to run a command as root here, for advice that works as written.
as_root_hint() {
  if [ "$(id -u)" -eq 0 ]; then printf '%s' "$*"
  elif command -v sudo >/dev/null 2>&1; then printf 'sudo %s' "$*"
  else printf '%s (as root)' "$*"; fi
}

# use_build_dir DEFAULT: sets build to CROSSNS_BUILD_DIR or DEFAULT, makes sure whoever runs the
# script can write there, and gives it back to the user when run through sudo. A folder left to root
# by an older run gets a clear message instead of CMake's.
use_build_dir() {
  build="${CROSSNS_BUILD_DIR:-$1}"
  local owner=""
  if [ "$(id -u)" -ne 0 ]; then
    if [ -e "$build" ] && ! [ -w "$build" ]; then owner="$(stat -c %U "$build")"
    elif [ -e "$build/CMakeCache.txt" ] && ! [ -w "$build/CMakeCache.txt" ]; then owner="$(stat -c %U "$build/CMakeCache.txt")"
    fi
  fi
  if [ -n "$owner" ]; then
    die "$build belongs to $owner, left by an earlier run as that user; give it back with: $(as_root_hint chown -R "$(id -un)" "$build"), or set CROSSNS_BUILD_DIR to another folder"
  fi
  mkdir -p "$build"
  give_back "$build"
  crossns_log="$build/output.log"
  : >"$crossns_log"
}

# quietly WHAT COMMAND...: runs COMMAND with its output in the build folder's log (or shown, with
# CROSSNS_VERBOSE=1). When it fails, says what failed and shows the end of the log.
quietly() {
  local what="$1"
  shift
  if [ "${CROSSNS_VERBOSE:-}" = 1 ]; then
    "$@" >&2
    return
  fi
  local log="${crossns_log:-}" where=""
  if [ -z "$log" ]; then
    # No build folder yet (installing packages): a log that goes when the script ends.
    local folder
    scratch folder
    log="$folder/output.log"
  else
    where=" (all of it in $log)"
  fi
  printf '== %s: %s\n' "$what" "$*" >>"$log"
  local start
  start="$(wc -l <"$log")"
  if ! "$@" >>"$log" 2>&1; then
    say "$what failed: $*; the end of its output$where:"
    tail -n "+$((start + 1))" "$log" | tail -n 40 | sed 's/^/  /' >&2
    return 1
  fi
}

# need OPTION...: the packages of scripts/install-deps OPTION..., installed when missing.
need() { "$crossns_top/scripts/install-deps" "$@"; }

# The version, written once: CMakeLists.txt's project(... VERSION ...).
crossns_version() { sed -n 's/^project(crossns VERSION \([0-9.]*\).*/\1/p' "$crossns_top/CMakeLists.txt"; }
