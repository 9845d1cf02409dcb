#!/bin/sh
# Runs a debugging session by word names in batch mode (examples/debug.sh)
# and checks where the target stopped against the map.
#
#   debug-test.sh DEBUG_SH TAVCMP SOURCE IMAGE FLOPPY
#
# Breaks at "+", whose first run comes from "1+" in "count" in "(.")", the
# first word that "cold" prints with, and then at "quit", which "cold" runs
# last with the data stack empty. Exits 77 (skipped) when debug.sh does,
# for want of QEMU, gdb or a tavcmp that writes a map.
set -eu
debug=$1 tavcmp=$2 source=$3 image=$4 floppy=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/debug-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat > "$work/commands" <<'GDB'
tav-break +
continue
printf "stopped at %04X\n", $pc
tav-where
tav-stack
delete
tav-break quit
continue
printf "stopped at %04X\n", $pc
tav-where
tav-stack
GDB

set +e
timeout 60 sh "$debug" --batch "$work/commands" "$tavcmp" "$source" "$image" "$floppy" \
    > "$work/out" 2> "$work/err"
status=$?
set -e
if [ $status -eq 77 ]; then
    cat "$work/err" >&2
    echo "SKIPPED: the debugging session cannot run here" >&2
    exit 77
fi

failed=0
fail() { echo "FAIL: $1" >&2; failed=1; }
[ $status -eq 0 ] || fail "debug.sh ended with status $status"

# code NAME: the code address of the newest word NAME in the map
code() {
    awk -v name="$1" '!/^#/ && $6 == name { address = $2 } END { print address }' "$image.map"
}
plus=$(code +) quit=$(code quit)
[ -n "$plus" ] && [ -n "$quit" ] || fail "the map names no + or no quit"

# expect PATTERN: a line of the output must match the extended pattern
expect() { grep -Eqx -- "$1" "$work/out" || fail "no line matches: $1"; }
# In order: the first stop and what it shows, then the second.
sed -n '/^stopped at/{=;p}' "$work/out" | sed 'N;s/\n/ /' > "$work/stops"
[ "$(awk '{print $4}' "$work/stops" | tr '\n' ' ')" = "$plus $quit " ] ||
    fail "the stops are not at + ($plus) and quit ($quit): $(cat "$work/stops")"
expect "pc 0x$plus \+ \(\+0\)"
expect "si 0x[0-9A-F]{4} 1\+ \(\+[0-9]+\)"
expect "r0  0x[0-9A-F]{4} count \(\+[0-9]+\)"
expect "r1  0x[0-9A-F]{4} \(\.\"\) \(\+[0-9]+\)"
# "(.")" has moved its return address into cold to the data stack, and
# "count" has doubled it.
expect "<3> [0-9-]+ [0-9-]+ 1  \(hex [0-9A-F]{4} [0-9A-F]{4} 0001\)"
awk '/^<3>/ && $2 != $3 { exit 1 }' "$work/out" || fail "the two cells under the 1 differ"
expect "pc 0x$quit quit \(\+0\)"
expect "si 0x[0-9A-F]{4} cold \(\+[0-9]+\)"
expect "<0>"

if [ $failed -ne 0 ]; then
    echo "gdb's output:" >&2
    cat "$work/out" "$work/err" >&2
    exit 1
fi
echo "stopped at + ($plus) and at quit ($quit), named from the map"
