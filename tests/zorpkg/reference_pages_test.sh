#!/usr/bin/env bash
# The manual page and the bash completion that the build writes for zorpkg:
# the page renders without a formatter warning and has a section for every
# command the tool's help lists; the completion completes a command, an
# option, an option's fixed values and a file name.
# Usage: reference_pages_test.sh ZORPKG REFERENCE_DIR
set -uo pipefail
zorpkg=$1
reference=$(cd "$2" && pwd)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The page through man-db and groff, as a user reads it.
warnings=$(MANWIDTH=80 man --warnings=w -E UTF-8 -l "$reference/zorpkg.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l warns: $warnings"
page=$(MANWIDTH=80 man -E UTF-8 -l "$reference/zorpkg.1" 2>/dev/null | col -b)
for command in $("$zorpkg" --help | sed -n '/^Subcommands:/,$p' | awk '/^  [a-z]/ { print $1 }'); do
  grep -qx "   $command" <<<"$page" || fail "the manual page has no section for $command"
done
grep -q -- "--version" <<<"$page" || fail "the manual page does not list --version"

# Completes the words given, the last being the one under the cursor, and
# prints the candidates on one line, sorted.
complete_words() {
  (
    # shellcheck source=/dev/null
    source "$reference/zorpkg.bash"
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _zorpkg
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
  )
}

expect() {
  local expected=$1
  shift
  local got
  got=$(complete_words "$@")
  [ "$got" = "$expected" ] || fail "completing '$*': expected '$expected', got '$got'"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/model.pkg" "$scratch/model.json"
cd "$scratch" || exit 1

expect "profile profile-diff profile-show " zorpkg prof
expect "diff dump " zorpkg --max-input 4G d
expect "--header --help --host " zorpkg info --h
expect "kernel kind " zorpkg profile-show --by k
expect "model.json model.pkg " zorpkg info mod
expect "model.pkg " zorpkg hexdump --tile 0x10 model.p
expect "validate " zorpkg help val

[ "$failures" -eq 0 ]
