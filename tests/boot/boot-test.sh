#!/bin/sh
# Boots a floppy image headless in QEMU and compares what the target writes
# to the debug console (port 0xE9) with an expected text, byte for byte,
# and its exit status (written to port 0xF4) with the one expected.
#
#   boot-test.sh image QEMU FLOPPY EXPECTED
#       boots the example floppy, which must be exactly 1474560 bytes;
#       the target must end with status 33.
#   boot-test.sh disk QEMU MKFLOPPY TAVFS EXAMPLE_DIR EXPECTED
#       builds a floppy from the example's tb1440 and tavimage with an
#       init file and a text file written here, so that the output after
#       the image's own part can only come from that disk; status 33.
#   boot-test.sh undefined QEMU MKFLOPPY TAVFS EXAMPLE_DIR EXPECTED
#       the same with an init block that names an undefined word; the
#       target reports it and ends with status 5.
#
# A guest that hangs is stopped by the timeout (status 124), one that does
# not boot or faults ends with 0: both fail. Exits 77 (skipped) when QEMU
# is not installed.
set -eu
mode=$1 qemu=$2
shift 2
floppy_size=1474560
success=33      # the target's "ok-code bye": (0x10 << 1) | 1
failure=5       # its "fail-code bye" after abort": (2 << 1) | 1

if ! command -v "$qemu" > /dev/null 2>&1; then
    echo "boot-test.sh: $qemu not found; install qemu-system-x86" >&2
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/boot-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# boot FLOPPY EXPECTED STATUS
boot() {
    size=$(wc -c < "$1")
    if [ "$size" -ne "$floppy_size" ]; then
        echo "FAIL: $1 is $size bytes, not $floppy_size" >&2
        exit 1
    fi
    cp "$1" "$work/boot.img"
    set +e
    timeout 60 "$qemu" -accel tcg -nic none \
        -drive file="$work/boot.img",format=raw,if=floppy \
        -boot order=a,strict=on,reboot-timeout=0 -display none \
        -debugcon stdio -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
        -no-reboot < /dev/null > "$work/out" 2> "$work/err"
    status=$?
    set -e
    failed=0
    if [ "$status" -ne "$3" ]; then
        case $status in
            124) why="the guest hung and the timeout stopped it" ;;
            0) why="the guest did not boot, or faulted" ;;
            *) why="" ;;
        esac
        echo "FAIL: exit status $status, expected $3${why:+ ($why)}" >&2
        failed=1
    fi
    if ! cmp -s "$2" "$work/out"; then
        echo "FAIL: the debug console output differs from $2:" >&2
        diff "$2" "$work/out" >&2 || true
        failed=1
    fi
    if [ $failed -ne 0 ]; then
        if [ -s "$work/err" ]; then
            echo "QEMU's error output:" >&2
            cat "$work/err" >&2
        fi
        exit 1
    fi
    echo "booted $1: exit status $status, $(wc -c < "$work/out") bytes as expected"
}

# own_floppy MKFLOPPY TAVFS EXAMPLE_DIR: a floppy from the files in $work/disk
own_floppy() {
    cp "$3/tb1440" "$3/tavimage" "$work/disk/"
    (cd "$work/disk" && sh "$1" "$2" floppy.img init.txt notes.txt 2> tavfs.err) || {
        cat "$work/disk/tavfs.err" >&2
        exit 1
    }
}

case $mode in
image)
    boot "$1" "$2" $success
    ;;
disk)
    mkdir "$work/disk"
    cat > "$work/disk/init.txt" <<'TEXT'
.( disk test: this init block was written by the test ) cr
35 load
notes.txt load
.( disk test: ) 14 triple . .( is three times 14 ) cr
TEXT
    cat > "$work/disk/notes.txt" <<'TEXT'
\ notes.txt: a text file written by the boot test
: triple ( n -- 3n ) dup dup + + ;
.( notes.txt: loaded from block ) notes.txt . cr
TEXT
    own_floppy "$1" "$2" "$3"
    boot "$work/disk/floppy.img" "$4" $success
    ;;
undefined)
    mkdir "$work/disk"
    cat > "$work/disk/init.txt" <<'TEXT'
.( undefined test: before ) cr
35 load  no-such-word  .( not reached ) cr
TEXT
    : > "$work/disk/notes.txt"
    own_floppy "$1" "$2" "$3"
    boot "$work/disk/floppy.img" "$4" $failure
    ;;
*)
    echo "boot-test.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
