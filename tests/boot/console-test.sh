#!/bin/sh
# The PC console: types at the keyboard through QEMU's monitor (sendkey)
# and reads the VGA text screen (80 by 25 at 0xB8000, saved by the
# monitor's pmemsave), as a user at a PC would.
#
#   console-test.sh QEMU FLOPPY EXPECTED
#       boots a copy of FLOPPY; Esc at the keyboard once the image runs
#       (the boot's half-second wait), then "2 3 + .", "35 load
#       tools.txt load" (the table of contents and the tools, list
#       among them, read, since Esc skipped the initialisation block
#       that reads them), "greet.txt list",
#       a word that loops and Ctrl-C, and "bye". After each step the
#       screen's rows from the last one that starts the step's text are
#       kept, under a line "--- STEP": together they must equal EXPECTED.
#   console-test.sh choice QEMU FLOPPY EXPECTED
#       a copy of FLOPPY whose second area's banner differs: "2" at the
#       keyboard during the boot file's wait boots the second area; the
#       screen from the boot file's line on, up to "tav: block 34", must
#       equal EXPECTED.
#
# QEMU ends with status 33 at "bye" (or is stopped after the choice);
# each wait for the screen has a limit, and QEMU one of 60 seconds.
# Exits 77 (skipped) when QEMU is not installed. BOOT_TEST_REGENERATE=1
# writes EXPECTED from the screens instead of comparing, and then exits
# 1: a run that wrote it compared nothing.
set -eu
mode=console
if [ "${1:-}" = choice ]; then
    mode=choice
    shift
fi
qemu=$1 floppy=$2 expected=$3
here=$(cd "$(dirname "$0")" && pwd)
launcher=$here/../../examples/qemu.sh

if ! command -v "$qemu" > /dev/null 2>&1; then
    echo "console-test.sh: $qemu not found; install qemu-system-x86" >&2
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/console-test.XXXXXX")
qemu_pid=""
trap '[ -z "$qemu_pid" ] || kill "$qemu_pid" 2> /dev/null; rm -rf "$work"' EXIT

. "$here/expected.sh"

fail() {
    echo "FAIL: $1" >&2
    if [ -s "$work/screen" ]; then
        echo "the screen:" >&2
        cat "$work/screen" >&2
    fi
    [ -s "$work/err" ] && { echo "QEMU's error output:" >&2; cat "$work/err" >&2; }
    exit 1
}

# monitor COMMAND: a command to QEMU's monitor
monitor() { printf '%s\n' "$1" >&3; }

# screen: the text screen now, its 25 rows in $work/screen
screen() { vga_rows 25 "$work/screen"; }

# appears TEXT: waits until a row of the screen holds TEXT (30 seconds)
appears() {
    tries=0
    while :; do
        screen
        grep -qF -- "$1" "$work/screen" && return
        tries=$((tries + 1))
        [ $tries -le 300 ] || fail "the screen never showed: $1"
        sleep 0.1
    done
}

# settles TEXT: waits until the last row that is not blank is TEXT
settles() {
    tries=0
    while :; do
        screen
        [ "$(grep -v '^$' "$work/screen" | tail -n 1)" = "$1" ] && return
        tries=$((tries + 1))
        [ $tries -le 300 ] || fail "the screen's last row never became: $1"
        sleep 0.1
    done
}

# keep STEP TEXT: the rows from the last one that starts with TEXT to
# the last that is not blank, under "--- STEP", onto $work/seen
keep() {
    echo "--- $1" >> "$work/seen"
    awk -v text="$2" 'index($0, text) == 1 { n = 0 } { row[++n] = $0 }
        END { while (n > 0 && row[n] == "") n--; for (i = 1; i <= n; i++) print row[i] }' \
        "$work/screen" >> "$work/seen"
}

# type TEXT: the keys of TEXT (letters, digits and " .+:;-()")
type_keys() {
    rest=$1
    while [ -n "$rest" ]; do
        c=${rest%"${rest#?}"}
        rest=${rest#?}
        case $c in
            [a-z0-9]) key=$c ;;
            " ") key=spc ;;
            .) key=dot ;;
            +) key=shift-equal ;;
            :) key=shift-semicolon ;;
            ";") key=semicolon ;;
            -) key=minus ;;
            "(") key=shift-9 ;;
            ")") key=shift-0 ;;
            *) echo "console-test.sh: no key for $c" >&2; exit 2 ;;
        esac
        monitor "sendkey $key"
    done
}

# line TEXT: TEXT and Enter
line() { type_keys "$1"; monitor "sendkey ret"; }

# start IMAGE: boots IMAGE headless with the monitor on a pipe (fd 3)
start() {
    mkfifo "$work/monitor"
    sh "$launcher" --qemu "$qemu" --timeout 60 --serial null "$1" -- -monitor stdio \
        < "$work/monitor" > "$work/monitor.out" 2> "$work/err" &
    qemu_pid=$!
    exec 3> "$work/monitor"
}

: > "$work/seen"
cp "$floppy" "$work/boot.img"
if [ $mode = choice ]; then
    offset=$(dd if="$floppy" bs=1024 skip=17 count=16 2> /dev/null |
        grep -abo 'tav: the image runs' | head -n 1 | cut -d: -f1)
    [ -n "$offset" ] || fail "no banner in the second area"
    printf 'tav: THE IMAGE RUNS' |
        dd of="$work/boot.img" bs=1 seek=$((17 * 1024 + offset)) conv=notrunc 2> /dev/null
    start "$work/boot.img"
    appears "tb1440: areas differ"
    monitor "sendkey 2"
    appears "tav: block 34"
    awk '/^tb1440: /, /^tav: block 34$/' "$work/screen" > "$work/seen"
    monitor quit
    wait "$qemu_pid" || true
    qemu_pid=""
    same "$expected" "$work/seen"
    [ -z "$regenerated" ] || exit 1
    echo "console-test.sh choice: 2 at the keyboard booted the second area"
    exit 0
fi

start "$work/boot.img"
appears "tav: the image runs"
monitor "sendkey esc"
appears "tav: done"
keep boot "tav: the image runs"
line "2 3 + ."
appears "5  ok"
keep answer "2 3 + ."
line "35 load tools.txt load"
settles " ok"
line "greet.txt list"
appears "15"
settles " ok"
keep list "greet.txt list"
line ": spin begin again ; spin"
sleep 0.5
monitor "sendkey ctrl-c"
appears "interrupted"
keep ctrl-c ": spin"
line bye
set +e
wait "$qemu_pid"
status=$?
set -e
qemu_pid=""
[ $status -eq 33 ] || fail "QEMU ended with status $status, not 33 (bye)"
same "$expected" "$work/seen"
[ -z "$regenerated" ] || exit 1
echo "console-test.sh: the boot, an answer, a listing, Esc and Ctrl-C on the screen"
