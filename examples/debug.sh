#!/bin/sh
# Debugs the target by word names: boots a floppy in QEMU, stopped before
# its first instruction, behind QEMU's gdb stub, and starts gdb with the
# commands of tavgdb.py (tav-break NAME, tav-where, tav-stack) and the map
# of the image.
#
#   debug.sh [--batch COMMANDS] TAVCMP SOURCE IMAGE FLOPPY
#
# SOURCE is compiled again with "TAVCMP -m" for the map, which is written
# beside IMAGE as IMAGE.map; the image that this gives must be IMAGE byte
# for byte, so that the map is the one of the image on FLOPPY. QEMU runs
# on a copy of FLOPPY, so blocks that the target writes do not change it.
#
# Without --batch, QEMU shows the target's screen in a window (its serial
# port on QEMU's serial console) and gdb takes commands from the terminal;
# "continue" starts the target. With --batch, QEMU runs headless, gdb runs
# the commands of the file COMMANDS and ends, and so does QEMU.
#
# QEMU and GDB name the programs (qemu-system-i386 and gdb). Exits 77 when
# one is missing or TAVCMP writes no map, 1 on other failures.
set -eu
batch=""
if [ "${1:-}" = --batch ]; then
    batch=$2
    shift 2
fi
[ $# -eq 4 ] || {
    echo "usage: debug.sh [--batch COMMANDS] TAVCMP SOURCE IMAGE FLOPPY" >&2
    exit 2
}
tavcmp=$1 source=$2 image=$3 floppy=$4
qemu=${QEMU:-qemu-system-i386} gdb=${GDB:-gdb}
here=$(cd "$(dirname "$0")" && pwd)

for program in "$qemu" "$gdb"; do
    command -v "$program" > /dev/null 2>&1 || {
        echo "debug.sh: $program not found; install it (scripts/install-deps does)" >&2
        exit 77
    }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/debug.XXXXXX")
trap 'rm -rf "$work"' EXIT
map="$image.map"
rm -f "$map"
"$tavcmp" -m "$map" < "$source" > "$work/image" 2> "$work/tavcmp.err" || {
    cat "$work/tavcmp.err" >&2
    echo "debug.sh: $tavcmp cannot compile $source" >&2
    exit 1
}
[ -f "$map" ] || {
    echo "debug.sh: $tavcmp writes no map (tavcmp -m MAP): no word names to debug by" >&2
    exit 77
}
cmp -s "$work/image" "$image" || {
    echo "debug.sh: $source does not compile to $image; build the floppy again" >&2
    exit 1
}
cp "$floppy" "$work/floppy.img"

# gdb starts QEMU itself through a pipe: no port, so sessions cannot clash.
launch="exec sh '$here/qemu.sh' --qemu '$qemu'"
if [ -n "$batch" ]; then
    qemu_line="$launch --serial null --debugcon '$work/debugcon' '$work/floppy.img' -- -gdb stdio -S"
    exec_gdb() { "$gdb" -nx -q -batch "$@" -x "$batch"; }
else
    qemu_line="$launch --window --debugcon '$image.debugcon' '$work/floppy.img' -- -gdb stdio -S"
    exec_gdb() {
        "$gdb" -nx -q "$@" \
            -ex "echo The target waits before its first instruction: tav-break NAME, then continue.\n"
    }
fi
exec_gdb -ex "set architecture i8086" \
    -ex "source $here/tavgdb.py" \
    -ex "tav-map '$map'" \
    -ex "target remote | $qemu_line"
