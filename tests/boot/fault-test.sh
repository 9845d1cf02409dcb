#!/bin/sh
# Disk faults, late typing and the edges of loaded blocks, on the booted
# example: each mode boots a floppy headless in QEMU, types lines over
# the serial port and checks what the target writes to the debug console
# (the text after "tav: done") and, where it says so, the floppy after.
# The disk faults come from badsector.rom, an option ROM of the tests'
# own (badsector.asm) that hooks int 13h and spoils one chosen sector in
# one of three ways.
#
#   fault-test.sh misread QEMU FLOPPY ROM
#       a rebuild on a floppy whose block 20 (second area) reads back
#       wrong once written: the rebuild finds the difference, names the
#       blocks written before it and gives the prompt.
#   fault-test.sh read-error QEMU FLOPPY ROM
#       blocks 596 to 600 read, then block 601, whose second sector
#       fails to read after its first came in: "disk read error", and
#       again when it is asked for again (no buffer passes for it), and
#       every block read before, asked for again from the newest, still
#       shows its own text, not 601's.
#   fault-test.sh retry QEMU FLOPPY ROM
#       block 600's first sector fails its first three reads and its
#       first three writes: the request for the whole block and the
#       sector's first two tries fail, and its third goes through, so
#       that the block reads and the edit is on the floppy.
#   fault-test.sh late-esc QEMU FLOPPY
#       an Esc typed a fifth of a second after the image starts, inside
#       the half second that the boot waits for one, skips the
#       initialisation block.
#   fault-test.sh blocks QEMU MKFLOPPY TAVFS EXAMPLE_DIR
#       a text file of two blocks with a "\" in the last column of a
#       line, loaded whole, then with "thru" over its first block alone
#       (thru loads each block once and follows no link) and over both;
#       then the table of contents loaded while the base is hex, whose
#       numbers are still read in decimal.
#   fault-test.sh whole-area QEMU FLOPPY
#       the unused end of the second system area (block 32) filled with
#       bytes on the host; "rebuild" writes the whole area, so that the
#       floppy is afterwards the one built on the host.
#
# A hung guest is stopped by the timeout and fails. Exits 77 (skipped)
# when QEMU is not installed.
set -eu
mode=$1 qemu=$2
shift 2
success=33
floppy_size=1474560

if ! command -v "$qemu" > /dev/null 2>&1; then
    echo "fault-test.sh: $qemu not found; install qemu-system-x86" >&2
    exit 77
fi
launcher=$(cd "$(dirname "$0")/../../examples" && pwd)/qemu.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/fault-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $1" >&2
    if [ -s "$work/out" ]; then
        echo "the debug console's last lines:" >&2
        tail -n 12 "$work/out" >&2
    fi
    [ -s "$work/err" ] && { echo "QEMU's error output:" >&2; cat "$work/err" >&2; }
    exit 1
}

# boot IMAGE INPUT [LAUNCHER_OPTION...]: boots IMAGE itself (its blocks
# change) with INPUT on the serial port; the target must end with "bye".
# What follows "tav: done" goes to $work/session.
boot() {
    image=$1 input=$2
    shift 2
    [ "$(wc -c < "$image")" -eq $floppy_size ] || fail "$image is not $floppy_size bytes"
    set +e
    sh "$launcher" --qemu "$qemu" --timeout 60 "$@" --serial stdio \
        --debugcon "$work/out" "$image" < "$input" > /dev/null 2> "$work/err"
    status=$?
    set -e
    [ "$status" -eq $success ] || fail "exit status $status, expected $success"
    sed '1,/^tav: done$/d' "$work/out" > "$work/session"
}

# typed FILE LINE...: the lines, each ended by CR as a terminal sends them
typed() {
    out=$1
    shift
    : > "$out"
    for line in "$@"; do printf '%s\r' "$line" >> "$out"; done
}

# rom ROM SECTOR MODE [TIMES]: a copy of the ROM, $work/bad.rom, that
# spoils sector SECTOR in mode MODE (badsector.asm), TIMES times in mode
# 2, its checksum made good.
rom() {
    cp "$1" "$work/bad.rom"
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($2 & 255)) $(($2 >> 8)) "$3" "${4:-1}")" |
        dd of="$work/bad.rom" bs=1 seek=6 conv=notrunc 2> /dev/null
    sum=$(head -c 511 "$work/bad.rom" | od -An -tu1 -v |
        awk '{ for (i = 1; i <= NF; i++) s += $i } END { print (256 - s % 256) % 256 }')
    printf "$(printf '\\%03o' "$sum")" | dd of="$work/bad.rom" bs=1 seek=511 conv=notrunc 2> /dev/null
}

# put IMAGE BLOCK TEXT: TEXT at the start of BLOCK, blanks after it to
# the block's end.
put() {
    printf '%-1024s' "$3" | dd of="$1" bs=1024 seek="$2" conv=notrunc 2> /dev/null
}

# said LINE...: each line must be in the session, whole.
said() {
    for line in "$@"; do
        grep -qxF -- "$line" "$work/session" || fail "the target did not say \"$line\""
    done
}

case $mode in
misread)
    floppy=$1 rom=$2
    cp "$floppy" "$work/floppy.img"
    rom "$rom" 40 0
    typed "$work/input" "$(printf '\033')rebuild" "2 3 + ." bye
    boot "$work/floppy.img" "$work/input" --rom "$work/bad.rom"
    sed -n '/^rebuild: /p; /^rebuild ? /p' "$work/session" > "$work/got"
    printf '%s\n' "rebuild: blocks 17 to 19 written" "rebuild ? disk write error" > "$work/want"
    cmp -s "$work/want" "$work/got" || { diff "$work/want" "$work/got" >&2; fail "the block that reads back wrong"; }
    said "2 3 + . 5  ok"
    echo "a block that reads back wrong stops the rebuild, which names the blocks written before it"
    ;;
read-error)
    floppy=$1 rom=$2
    cp "$floppy" "$work/floppy.img"
    for block in 596 597 598 599 600 601; do put "$work/floppy.img" $block "block $block"; done
    rom "$rom" 1203 1
    # Asked for again newest first, so that a buffer that kept its
    # block's number over 601's bytes is met before it is reused.
    set -- 596 597 598 599 600
    : > "$work/input"
    for line in "$@" 601 601 600 599 598 597 596; do printf '%s block 9 type\r' "$line" >> "$work/input"; done
    printf 'bye\r' >> "$work/input"
    boot "$work/floppy.img" "$work/input" --rom "$work/bad.rom"
    [ "$(sed -n '/^601 block 9 type/{n;p;}' "$work/session" | grep -c 'disk read error')" -eq 2 ] ||
        fail "block 601 did not fail with \"disk read error\" both times"
    for block; do
        [ "$(grep -cxF "$block block 9 type block $block ok" "$work/session")" -eq 2 ] ||
            fail "block $block does not show its own text after the read error"
    done
    echo "a read error leaves no block in the buffer with another's bytes"
    ;;
retry)
    floppy=$1 rom=$2
    cp "$floppy" "$work/floppy.img"
    put "$work/floppy.img" 600 "(l 00000 00000 retry )"
    cp "$work/floppy.img" "$work/want.img"
    edit="\\ written at the second try"
    put "$work/want.img" 600 "$(printf '%-64s%s' "(l 00000 00000 retry )" "$edit")"
    # Block 600, in no file, is marked in the bitmap (bit 0 of byte 75
    # of block 33) before it is written.
    printf '\001' | dd of="$work/want.img" bs=1 seek=$((33 * 1024 + 75)) conv=notrunc 2> /dev/null
    rom "$rom" 1200 2 3
    typed "$work/input" "600 block 5 type" "600 list" "1 p $edit" "update flush" "2 3 + ." bye
    boot "$work/floppy.img" "$work/input" --rom "$work/bad.rom"
    said "600 block 5 type (l 00 ok" "update flush  ok" "2 3 + . 5  ok"
    grep -q 'error' "$work/session" && fail "a sector that fails twice was not tried a third time"
    cmp "$work/want.img" "$work/floppy.img" > /dev/null ||
        fail "the floppy is not the booted one with the edit: $(cmp -l "$work/want.img" "$work/floppy.img" | wc -l) bytes differ"
    echo "a sector's read and write that fail twice go through at the third try"
    ;;
late-esc)
    floppy=$1
    cp "$floppy" "$work/floppy.img"
    mkfifo "$work/input"
    # The Esc goes 0.2 s after the image's first line shows; the time
    # from that line to the Esc is measured, and a run where the host
    # took more than 0.35 s for it proves nothing and is tried again.
    tries=0
    while :; do
        rm -f "$work/out" "$work/times"
        (
            n=0
            until grep -q '^tav: the image runs$' "$work/out" 2> /dev/null; do
                n=$((n + 1))
                [ $n -le 3000 ] || exit 0
                sleep 0.01
            done
            seen=$(date +%s%N)
            sleep 0.2
            printf '\033'
            echo "$seen $(date +%s%N)" > "$work/times"
            printf '2 3 + .\rbye\r'
        ) > "$work/input" &
        boot "$work/floppy.img" "$work/input"
        wait
        took=$(awk '{ print int(($2 - $1) / 1000000) }' "$work/times")
        [ "$took" -le 350 ] && break
        tries=$((tries + 1))
        [ $tries -lt 3 ] || fail "the host took over 0.35 s to send the Esc, three times"
        echo "the Esc went $took ms after the image started; again" >&2
    done
    grep -qx 'tav: Esc: block 34 skipped' "$work/out" ||
        fail "an Esc typed $took ms after the image started did not skip the initialisation block"
    said "2 3 + . 5  ok"
    echo "an Esc typed $took ms after the image started skips the initialisation block"
    ;;
blocks)
    mkfloppy=$1 tavfs=$2 example=$3
    mkdir "$work/disk"
    cp "$example/tb1440" "$example/tavimage" "$work/disk/"
    printf '35 load\n' > "$work/disk/init.txt"
    {
        echo '.( first block) cr'
        # A "\" in column 63, the line's last: the comment ends there,
        # and the next line, which starts with a blank, runs.
        printf '%-63s\\\n' '.( column 63: )'
        echo ' .( the line after it runs) cr'
        n=4
        while [ $n -le 15 ]; do echo "\\ line $n"; n=$((n + 1)); done
        echo '.( second block) cr'
    } > "$work/disk/two.txt"
    (cd "$work/disk" && sh "$mkfloppy" "$tavfs" floppy.img init.txt two.txt 2> tavfs.err) ||
        { cat "$work/disk/tavfs.err" >&2; fail "tavfs refuses the text file"; }
    # The table of contents names the block in decimal, "%5d".
    two=$(dd if="$work/disk/floppy.img" bs=1024 skip=35 count=1 2> /dev/null | fold -w 64 |
        awk '$2 == "const" && $3 == "two.txt" { print $1 + 0; exit }')
    [ -n "$two" ] || fail "two.txt not in the table of contents"
    # Loaded in hex, the table still reads in decimal.
    typed "$work/input" "two.txt load" "two.txt dup thru" "two.txt dup 1+ thru" \
        "hex 23 load decimal two.txt ." "2 3 + ." bye
    boot "$work/disk/floppy.img" "$work/input"
    cat > "$work/want" <<TEXT
two.txt load first block
column 63: the line after it runs
second block
 ok
two.txt dup thru first block
column 63: the line after it runs
 ok
two.txt dup 1+ thru first block
column 63: the line after it runs
second block
 ok
hex 23 load decimal two.txt . redefined two.txt
$two  ok
2 3 + . 5  ok
TEXT
    printf 'bye ' >> "$work/want"
    cmp -s "$work/want" "$work/session" || { diff "$work/want" "$work/session" >&2; fail "the blocks loaded"; }
    echo "a \\ in column 63 ends at its line, and thru loads each block once"
    ;;
whole-area)
    floppy=$1
    cp "$floppy" "$work/floppy.img"
    put "$work/floppy.img" 32 "not the system's: block 32 was filled on the host"
    typed "$work/input" "$(printf '\033')rebuild" bye
    boot "$work/floppy.img" "$work/input"
    grep -q '^size = ' "$work/session" || fail "the rebuild did not end"
    cmp "$floppy" "$work/floppy.img" ||
        fail "the rebuilt floppy is not the one built on the host: $(cmp -l "$floppy" "$work/floppy.img" | wc -l) bytes differ"
    echo "the rebuild writes the whole second area, its unused end too"
    ;;
*)
    echo "fault-test.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
