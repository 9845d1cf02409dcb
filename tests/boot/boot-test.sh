#!/bin/sh
# Boots a floppy image headless in QEMU, types lines at the target's prompt
# over the first serial port, and compares what the target writes to the
# debug console (port 0xE9) with an expected text, byte for byte, and its
# exit status (written to port 0xF4) with the one expected. What the target
# writes to the serial port must be the same text with CR LF line ends.
#
#   boot-test.sh image QEMU FLOPPY EXPECTED
#       boots the example floppy, which must be exactly 1474560 bytes, and
#       types "bye" at the prompt; the target must end with status 33.
#   boot-test.sh disk QEMU MKFLOPPY TAVFS EXAMPLE_DIR EXPECTED
#       builds a floppy from the example's tb1440 and tavimage with an
#       init file and a text file written here, so that the output after
#       the image's own part can only come from that disk; then "bye".
#   boot-test.sh undefined QEMU MKFLOPPY TAVFS EXAMPLE_DIR EXPECTED
#       the same with an init block that names an undefined word: the
#       target reports it and gives the prompt, where a sum and "bye" are
#       typed.
#   boot-test.sh session QEMU FLOPPY CASE ENDS [OPTION...]
#       types the lines of CASE.input, each ended by ENDS (lf, crlf or
#       cr), at the prompt of the example floppy; what follows the line
#       "tav: done" must equal CASE.expected. The input ends the target
#       with "bye" (status 33). In the input ^H stands for a backspace,
#       ^? for a delete, ^C for Ctrl-C, ^[ for Esc and ^I for a tab; a
#       line "#wait TEXT" is not typed but holds back the lines after
#       it until the debug console shows TEXT (at most 30 seconds).
#       Options: readonly, the drive write-protected; whole, the whole
#       output compared, from the boot on; unchanged=TAVDISK, the floppy
#       afterwards must be the one booted, byte for byte, "TAVDISK
#       check" must find it sound and "TAVDISK cat" give every file as
#       before.
#   boot-test.sh bye QEMU FLOPPY TAVDISK
#       edits line 1 of greet.txt with "p" and types "bye": "tavdisk
#       cat" must show the edit and "tavdisk check" find the floppy
#       sound; then the same edit with "(bye)", which must leave the
#       floppy as it was.
#   boot-test.sh marks QEMU FLOPPY TAVDISK
#       writes blocks 1000 and 1001, which no file holds, from the
#       prompt: "tavdisk check" must note them as marked blocks of
#       their own; then "release" of each, of blocks it refuses, and
#       of a block whose header line names a file that does not hold
#       it, must leave the floppy as booted but for the blocks' text,
#       and sound.
#   boot-test.sh suite QEMU MKFLOPPY TAVFS EXAMPLE_DIR SUITE_DIR [TEXT...]
#       builds a floppy from the example's tb1440 and tavimage with
#       SUITE_DIR/init.txt, the TEXT files (a harness, word sets) and
#       the other text files of SUITE_DIR (the harness and the test
#       groups of the Forth words, or the tests), types the lines of
#       SUITE_DIR/suite.input at the prompt (each ended by CR; the
#       last is "bye"), and compares what follows the line
#       "tav: block 34" with SUITE_DIR/suite.expected.
#   boot-test.sh keys QEMU MKFLOPPY TAVFS EXAMPLE_DIR FACILITY EXPECTED
#       builds a floppy with FACILITY (facility.txt) beside the
#       example's tb1440 and tavimage, types a word at the prompt that
#       shows six "ekey" events, presses keys at the keyboard through
#       QEMU's monitor (sendkey) once it runs, and compares what follows
#       the line "tav: done" with EXPECTED.
#   boot-test.sh hang QEMU FLOPPY CASE...
#       a copy of FLOPPY whose greet.txt, which the initialisation block
#       loads, ends in an endless loop: each CASE is a session on it
#       whose whole output is compared (the way out with Esc first, or
#       with Ctrl-C once the loop runs).
#   boot-test.sh roundtrip QEMU FLOPPY [TAVDISK]
#       edits a line of greet.txt and one of tools.txt with "p" on the
#       example floppy; greet.txt's block goes out when tools.txt's takes
#       the buffer, tools.txt's with "flush". A stack overflow comes
#       between the listing of greet.txt and its edit, and both blocks go
#       out with the data stack near its limit, so that neither the
#       overflow nor what the BIOS pushes below the stack may touch the
#       buffer. The floppy afterwards must
#       differ from the one booted in exactly those two lines. With TAVDISK,
#       "tavdisk cat" must show both files with the edited lines and
#       "tavdisk check" must find the floppy sound.
#
# A guest that hangs is stopped by the timeout (status 124), one that does
# not boot or faults ends with 0: both fail. Exits 77 (skipped) when QEMU
# is not installed. BOOT_TEST_REGENERATE=1 writes the expected texts from
# the boot instead of comparing them, and then exits 1: a run that wrote
# them compared nothing, so it never passes.
set -eu
mode=$1 qemu=$2
shift 2
floppy_size=1474560
success=33      # the target's "bye": "ok-code (bye)", (0x10 << 1) | 1

if ! command -v "$qemu" > /dev/null 2>&1; then
    echo "boot-test.sh: $qemu not found; install qemu-system-x86" >&2
    exit 77
fi

launcher=$(cd "$(dirname "$0")/../../examples" && pwd)/qemu.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/boot-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# fail MESSAGE: reports, shows QEMU's error output, and stops
fail() {
    echo "FAIL: $1" >&2
    if [ -s "$work/err" ]; then
        echo "QEMU's error output:" >&2
        cat "$work/err" >&2
    fi
    exit 1
}

# boot FLOPPY INPUT STATUS [DRIVE_OPTIONS]: boots a copy of FLOPPY, left
# in $work/boot.img, with INPUT on the serial port; the debug console
# text goes to $work/out, the serial port's to $work/serial.
boot() {
    size=$(wc -c < "$1")
    [ "$size" -eq "$floppy_size" ] || fail "$1 is $size bytes, not $floppy_size"
    cp "$1" "$work/boot.img"
    set +e
    sh "$launcher" --qemu "$qemu" --timeout 60 --drive-options "${4:-}" \
        --serial stdio --debugcon "$work/out" "$work/boot.img" \
        < "$2" > "$work/serial" 2> "$work/err"
    status=$?
    set -e
    if [ "$status" -ne "$3" ]; then
        case $status in
            124) why="the guest hung and the timeout stopped it" ;;
            0) why="the guest did not boot, or faulted" ;;
            *) why="" ;;
        esac
        if [ -s "$work/out" ]; then
            echo "the debug console's last lines:" >&2
            tail -n 5 "$work/out" >&2
            echo >&2
        fi
        fail "exit status $status, expected $3${why:+ ($why)}"
    fi
    # The serial port has a CR before every LF, the debug console none.
    tr -d '\r' < "$work/serial" > "$work/serial.lf"
    cmp -s "$work/out" "$work/serial.lf" ||
        fail "the serial port's text is not the debug console's: $(cmp "$work/out" "$work/serial.lf" 2>&1)"
    if [ "$(tr -cd '\r' < "$work/serial" | wc -c)" -ne "$(tr -cd '\n' < "$work/serial" | wc -c)" ]; then
        fail "the serial port's lines do not all end with CR LF"
    fi
}

# same EXPECTED ACTUAL and typed FILE LINE... (the run ends with status
# 1 when same wrote an expected text).
. "$(dirname "$0")/expected.sh"

# printed GREP_ARGUMENT...: waits until the debug console's text so far
# matches (grep's arguments, the file last), 30 seconds at most.
printed() {
    tries=0
    until grep -q "$@" "$work/out" 2> /dev/null; do
        tries=$((tries + 1))
        [ $tries -le 300 ] || return 0
        sleep 0.1
    done
}

# first NAME: the first block of the text file NAME on $floppy, from its
# line in the table of contents
first() {
    dd if="$floppy" bs=1024 skip=35 count=1 2> /dev/null | fold -w 64 |
        awk -v name="$1" '$2 == "const" && $3 == name { print $1; exit }'
}

# own_floppy MKFLOPPY TAVFS EXAMPLE_DIR [TEXT...]: a floppy from init.txt
# and the text files (notes.txt if none is named) in $work/disk
own_floppy() {
    cp "$3/tb1440" "$3/tavimage" "$work/disk/"
    mkfloppy=$1 tavfs=$2
    shift 3
    [ $# -gt 0 ] || set -- notes.txt
    (cd "$work/disk" && sh "$mkfloppy" "$tavfs" floppy.img init.txt "$@" 2> tavfs.err) || {
        cat "$work/disk/tavfs.err" >&2
        exit 1
    }
}

case $mode in
image)
    typed "$work/input" bye
    boot "$1" "$work/input" $success
    same "$2" "$work/out"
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
    typed "$work/input" bye
    boot "$work/disk/floppy.img" "$work/input" $success
    same "$4" "$work/out"
    ;;
undefined)
    mkdir "$work/disk"
    cat > "$work/disk/init.txt" <<'TEXT'
.( undefined test: before ) cr
35 load  no-such-word  .( not reached ) cr
TEXT
    : > "$work/disk/notes.txt"
    own_floppy "$1" "$2" "$3"
    typed "$work/input" "2 3 + ." bye
    boot "$work/disk/floppy.img" "$work/input" $success
    same "$4" "$work/out"
    ;;
session)
    case ${3:-} in
        lf) end='\n' ;;
        crlf) end='\r\n' ;;
        cr) end='\r' ;;
        *) echo "boot-test.sh: line ends lf, crlf or cr, not ${3:-none}" >&2; exit 2 ;;
    esac
    floppy=$1 case=$2
    shift 3
    drive="" whole="" tavdisk=""
    for option in "$@"; do
        case $option in
            readonly) drive=readonly=on ;;
            whole) whole=1 ;;
            unchanged=*) tavdisk=${option#unchanged=} ;;
            *) echo "boot-test.sh: unknown session option $option" >&2; exit 2 ;;
        esac
    done
    # The input in parts: part N is typed once the debug console shows
    # the text in wait N (the line "#wait TEXT" before it).
    bs=$(printf '\010') del=$(printf '\177') etx=$(printf '\003')
    esc=$(printf '\033') tab=$(printf '\011')
    parts=0
    : > "$work/part0"
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
            "#wait "*)
                parts=$((parts + 1))
                printf '%s' "${line#\#wait }" > "$work/wait$parts"
                : > "$work/part$parts" ;;
            *) printf "%s$end" "$line" >> "$work/part$parts" ;;
        esac
    done < "$case.input"
    n=0
    while [ $n -le $parts ]; do
        sed "s/\^H/$bs/g; s/\^?/$del/g; s/\^C/$etx/g; s/\^\[/$esc/g; s/\^I/$tab/g" \
            "$work/part$n" > "$work/typed$n"
        n=$((n + 1))
    done
    if [ $parts -eq 0 ]; then
        boot "$floppy" "$work/typed0" $success "$drive"
    else
        mkfifo "$work/input"
        (
            cat "$work/typed0"
            n=1
            while [ $n -le $parts ]; do
                printed -F -- "$(cat "$work/wait$n")"
                cat "$work/typed$n"
                n=$((n + 1))
            done
        ) > "$work/input" &
        boot "$floppy" "$work/input" $success "$drive"
        wait
    fi
    if [ -n "$whole" ]; then
        cp "$work/out" "$work/session"
    else
        sed '1,/^tav: done$/d' "$work/out" > "$work/session"
    fi
    same "$case.expected" "$work/session"
    if [ -n "$tavdisk" ]; then
        cmp "$floppy" "$work/boot.img" > /dev/null ||
            fail "the session changed the floppy: $(cmp -l "$floppy" "$work/boot.img" | wc -l) bytes differ"
        "$tavdisk" check "$work/boot.img" > "$work/check" || {
            cat "$work/check" >&2
            fail "tavdisk check finds the floppy unsound"
        }
        "$tavdisk" list "$floppy" | while read -r block blocks name; do
            "$tavdisk" cat "$floppy" "$name" > "$work/want"
            "$tavdisk" cat "$work/boot.img" "$name" > "$work/got"
            cmp -s "$work/want" "$work/got" || fail "tavdisk cat $name differs after the session"
        done
        echo "the floppy is unchanged, sound, and every file reads as before"
    fi
    ;;
bye)
    floppy=$1 tavdisk=$2
    edit="\\ greet.txt: line 1 as bye left it"
    typed "$work/input" "greet.txt list" "1 p $edit" bye
    boot "$floppy" "$work/input" $success
    "$tavdisk" check "$work/boot.img" > "$work/check" || {
        cat "$work/check" >&2
        fail "tavdisk check finds the floppy unsound after bye"
    }
    "$tavdisk" cat "$floppy" greet.txt |
        LINE=$edit awk 'NR == 1 { print ENVIRON["LINE"]; next } { print }' > "$work/want"
    "$tavdisk" cat "$work/boot.img" greet.txt > "$work/got"
    cmp -s "$work/want" "$work/got" || {
        diff "$work/want" "$work/got" >&2 || true
        fail "bye did not write the edited block"
    }
    typed "$work/input" "greet.txt list" "1 p $edit" "16 (bye)"
    boot "$floppy" "$work/input" $success
    cmp "$floppy" "$work/boot.img" > /dev/null || fail "(bye) wrote the edited block"
    echo "bye writes the edit and (bye) does not"
    ;;
marks)
    floppy=$1 tavdisk=$2
    typed "$work/input" "1000 buffer 1024 bl fill update flush" \
        "1001 buffer 1024 bl fill update" bye
    boot "$floppy" "$work/input" $success
    "$tavdisk" check "$work/boot.img" > "$work/check" 2>&1 || true
    printf '%s\n' "note: block 1000: a block of its own, marked in the bitmap, in no file and with no header line, and the block after it" \
        "sound: 1440 blocks, 15 files" > "$work/want"
    cmp -s "$work/want" "$work/check" || {
        diff "$work/want" "$work/check" >&2 || true
        fail "the blocks written from the prompt are not marked in the bitmap"
    }
    cp "$work/boot.img" "$work/marked.img"
    greet=$(first greet.txt)
    stale="s\" (l 00000 00000 greet.txt )\" 1002 buffer dup 1024 bl fill swap cmove update flush  1002 release"
    typed "$work/input" "1000 release  1001 release" "36 release" \
        "33 release" "1440 release" "$greet release" "$stale" bye
    boot "$work/marked.img" "$work/input" $success
    printf '%s\n' "1000 release  1001 release  ok" "36 release " "release ? release: a block of a file" \
        "33 release " "release ? release: blocks 0 to 35 stay marked" \
        "1440 release " "release ? no such block" "$greet release " "release ? release: a block of a file" \
        "$stale  ok" "bye " |
        awk '{ printf "%s%s", sep, $0; sep = "\n" }' > "$work/want"
    sed '1,/^tav: done$/d' "$work/out" | tr -d '\r' > "$work/got"
    cmp -s "$work/want" "$work/got" || { diff "$work/want" "$work/got" >&2 || true; fail "release answers otherwise"; }
    "$tavdisk" check "$work/boot.img" > "$work/check" 2>&1 ||
        { cat "$work/check" >&2; fail "tavdisk check finds the released floppy unsound"; }
    [ "$(cat "$work/check")" = "sound: 1440 blocks, 15 files" ] || fail "tavdisk check says: $(cat "$work/check")"
    # Only the three blocks' text differs from the floppy booted first.
    dd if="$floppy" bs=1024 skip=1000 count=3 2> /dev/null > "$work/old"
    cp "$work/boot.img" "$work/want.img"
    dd if="$work/old" of="$work/want.img" bs=1024 seek=1000 conv=notrunc 2> /dev/null
    cmp "$work/want.img" "$floppy" > /dev/null || fail "release left more than the blocks' text changed"
    echo "blocks of no file are marked when written and released by release"
    ;;
suite)
    mkdir "$work/disk"
    mkfloppy=$1 tavfs=$2 example=$3 suite=$4
    shift 4
    # A line of 64 characters runs into the next one in a block, where
    # no line end parts them.
    awk 'length($0) >= 64 { printf "%s:%d: %d characters, more than 63\n", FILENAME, FNR, length($0); bad = 1 }
         END { exit bad }' "$suite"/*.txt "$@" || fail "a test line too long for a block"
    cp "$suite"/*.txt "$@" "$work/disk/"
    texts=""
    for text in "$@"; do texts="$texts ${text##*/}"; done
    texts="$texts $(cd "$suite" && ls *.txt | grep -v '^init\.txt$')"
    # "see" is a word of the example's tools.txt, which the suite's
    # floppy carries as see.txt, with the example's coreext.txt that
    # it needs loaded first.
    cp "$(dirname "$mkfloppy")/disk/tools.txt" "$work/disk/see.txt"
    texts="$texts see.txt"
    case " $texts " in
        *" coreext.txt "*) ;;
        *) cp "$(dirname "$mkfloppy")/disk/coreext.txt" "$work/disk/"
           texts="$texts coreext.txt" ;;
    esac
    # shellcheck disable=SC2086 # the names are plain words
    own_floppy "$mkfloppy" "$tavfs" "$example" $texts
    while IFS= read -r line || [ -n "$line" ]; do
        printf '%s\r' "$line"
    done < "$suite/suite.input" > "$work/input"
    boot "$work/disk/floppy.img" "$work/input" $success
    sed '1,/^tav: block 34$/d' "$work/out" > "$work/session"
    same "$suite/suite.expected" "$work/session"
    ;;
keys)
    mkdir "$work/disk"
    cat > "$work/disk/init.txt" <<'TEXT'
35 load  facility.txt load
: .event ( x -- ) ekey>fkey if ." key " else ." char " then u. cr ;
: show-keys ( -- ) 6 0 do ekey .event loop ;
TEXT
    cp "$4" "$work/disk/"
    own_floppy "$1" "$2" "$3" facility.txt
    mkfifo "$work/input" "$work/monitor.in" "$work/monitor.out"
    (
        printf 'show-keys\r'
        printed '^show-keys'
        for key in up f1 shift-f1 ctrl-left alt-f12 a; do
            echo "sendkey $key" > "$work/monitor.in"
            sleep 0.2
        done
        printed '^char 97'
        printf 'bye\r'
    ) > "$work/input" &
    cat "$work/monitor.out" > /dev/null &
    cp "$work/disk/floppy.img" "$work/keys.img"
    set +e
    sh "$launcher" --qemu "$qemu" --timeout 60 --serial stdio \
        --debugcon "$work/out" "$work/keys.img" -- -monitor pipe:"$work/monitor" \
        < "$work/input" > "$work/serial" 2> "$work/err"
    status=$?
    set -e
    wait
    [ "$status" -eq $success ] || fail "exit status $status, expected $success"
    sed '1,/^tav: done$/d' "$work/out" > "$work/session"
    same "$5" "$work/session"
    ;;
hang)
    floppy=$1
    shift
    greet=$(first greet.txt)
    [ -n "$greet" ] || fail "greet.txt not in the table of contents"
    cp "$floppy" "$work/hang.img"
    printf '%-64s' ": spin ( -- ) 33 emit 33 emit begin 0 until ;  spin" |
        dd of="$work/hang.img" bs=64 seek=$((greet * 16 + 3)) conv=notrunc 2> /dev/null
    # Every case runs, so that BOOT_TEST_REGENERATE writes each one's text.
    failed=0
    for case in "$@"; do
        sh "$0" session "$qemu" "$work/hang.img" "$case" crlf whole || failed=1
    done
    [ $failed -eq 0 ] || exit 1
    ;;
roundtrip)
    floppy=$1 tavdisk=${2:-}
    greet_line="\\ greet.txt: line 1 as the target's editor left it"
    tools_line=": tools-edited ( -- n ) 99 ;"
    typed "$work/input" "greet.txt list" ": f ( n -- ) 0 do 7 loop ;" "6000 f" \
        "1 p $greet_line" update "500 f tools.txt list" \
        "1 p $tools_line" "update flush bye"
    boot "$floppy" "$work/input" $success
    greet=$(first greet.txt) tools=$(first tools.txt)
    [ -n "$greet" ] && [ -n "$tools" ] || fail "greet.txt or tools.txt not in the table of contents"
    # The floppy that the edit should give: line 1 of each first block
    # replaced, padded with blanks to 64 characters.
    cp "$floppy" "$work/want.img"
    for edit in "$greet:$greet_line" "$tools:$tools_line"; do
        block=${edit%%:*} text=${edit#*:}
        printf '%-64s' "$text" |
            dd of="$work/want.img" bs=64 seek=$((block * 16 + 1)) conv=notrunc 2> /dev/null
    done
    cmp "$work/want.img" "$work/boot.img" > /dev/null ||
        fail "the floppy is not the booted one with the two lines edited: $(cmp -l "$work/want.img" "$work/boot.img" | wc -l) bytes differ"
    if [ -n "$tavdisk" ]; then
        "$tavdisk" check "$work/boot.img" > "$work/check" || {
            cat "$work/check" >&2
            fail "tavdisk check finds the edited floppy unsound"
        }
        # Each file as the booted floppy has it, with line 1 replaced.
        for edit in "greet.txt:$greet_line" "tools.txt:$tools_line"; do
            name=${edit%%:*}
            "$tavdisk" cat "$floppy" "$name" |
                LINE=${edit#*:} awk 'NR == 1 { print ENVIRON["LINE"]; next } { print }' > "$work/want"
            "$tavdisk" cat "$work/boot.img" "$name" > "$work/got"
            cmp -s "$work/want" "$work/got" || {
                diff "$work/want" "$work/got" >&2 || true
                fail "tavdisk cat $name does not show the edited line in the file"
            }
        done
        echo "tavdisk cat shows both edited lines and tavdisk check finds the floppy sound"
    fi
    ;;
*)
    echo "boot-test.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
if [ -n "$regenerated" ]; then
    echo "boot-test.sh $mode: BOOT_TEST_REGENERATE is set: the expected text was written, not compared; review it and run the test again without it" >&2
    exit 1
fi
echo "boot-test.sh $mode: exit status $success, $(wc -c < "$work/out") bytes as expected"
