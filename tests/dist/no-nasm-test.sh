#!/bin/sh
# Without nasm the packages cannot hold the example: scripts/package and
# a configuration of the preset package must stop and say so, before
# anything is built. PATH is that of the test, less nasm.
#
#   no-nasm-test.sh SOURCE WORK
set -eu
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
# The commands, in a folder whose path holds no blank: make run by a path
# that holds one cannot start itself again.
bin=$(mktemp -d "${TMPDIR:-/tmp}/no-nasm.XXXXXX")
trap 'rm -rf "$bin"' EXIT
old_ifs=$IFS
IFS=:
for dir in $PATH; do
    [ -d "$dir" ] && ln -s "$dir"/* "$bin/" 2> /dev/null || :
done
IFS=$old_ifs
rm -f "$bin/nasm"
status=0
fail() { echo "FAIL: $1" >&2; status=1; }

code=0
PATH="$bin" sh "$source/scripts/package" "$work/package" > "$work/out" 2> "$work/err" || code=$?
[ "$code" -eq 1 ] || fail "scripts/package exits with $code, not 1"
printf '%s\n' "scripts/package: nasm not found (the packages hold the example, whose boot file nasm assembles); scripts/install-deps installs it" |
    diff - "$work/err" >&2 || fail "scripts/package's error output (- expected, + given)"
[ ! -s "$work/out" ] || fail "scripts/package wrote: $(cat "$work/out")"
[ ! -e "$work/package" ] || fail "scripts/package made its build folder"

code=0
(cd "$source" && PATH="$bin" cmake --preset package -B "$work/preset") > "$work/out" 2>&1 || code=$?
[ "$code" -ne 0 ] || fail "the preset package configures without nasm"
tr -s ' \n' '  ' < "$work/out" |
    grep -q 'nasm not found on PATH: the packages hold the example, whose boot file nasm assembles. Install nasm' ||
    { cat "$work/out" >&2; fail "the preset package does not say that nasm is missing"; }
exit $status
