#!/bin/sh
# The example rebuilds itself: its floppy carries the system's source
# files (the .tav files) and the compiler's text (tavc.txt), and the words
# "rebuild" and "metacompile" compile them on the target. Each mode boots
# a floppy headless in QEMU, types lines over the serial port and checks
# the floppy and what the target writes to the debug console.
#
#   selfhost-test.sh identity QEMU FLOPPY TAVCMP TAVDISK
#       Esc (which skips the init block, so that no file's name is a
#       constant), "rebuild" then "bye": the floppy is byte for byte the
#       one built on the host (FLOPPY, from tavcmp's image of the same
#       files), tavcmp of the .tav files as "tavdisk cat" gives them is
#       the floppy's image, and "tavdisk check" finds it sound; "commit"
#       is refused there, before the rebuild and after.
#   selfhost-test.sh changed QEMU FLOPPY TAVCMP TAVDISK TAVFS MKFLOPPY EXAMPLE_DIR
#       edits a text of the banner in a .tav file with "p" and rebuilds:
#       the first area is as it was, the second holds tavcmp's image of
#       the edited files; a plain boot runs the old system, a boot of the
#       second area the new one, whose "commit" makes the floppy byte for
#       byte the one that tavcmp and tavfs build from the edited files;
#       a plain boot then shows the new text, and a second rebuild
#       changes nothing (a fixed point).
#   selfhost-test.sh spin QEMU FLOPPY TAVDISK
#       the banner's line of start.tav edited into an endless loop and
#       rebuilt: a plain boot (any key but 2 at tb1440's question) runs
#       the old system, whose prompt answers; the first area is as it
#       was.
#   selfhost-test.sh apart QEMU FLOPPY
#       at least 16384 bytes unused after the boot, which loads every
#       word set; "+", "rshift" and "0=" redefined at the prompt, 8192
#       bytes laid
#       and a marker: the first rebuild, stopped by a Ctrl-C while it
#       loads tavc.txt, says "interrupted"; the next rebuild, and one
#       after the marker ran, work, "unused" is the same before and
#       after each, and the floppy is byte for byte the one built on the
#       host.
#   selfhost-test.sh undefined QEMU FLOPPY TAVCMP TAVDISK TAVFS MKFLOPPY EXAMPLE_DIR
#       a floppy whose sources name an undefined word: "rebuild" prints
#       tavcmp's error line for them and the floppy stays byte for byte
#       as it was.
#   selfhost-test.sh empty QEMU FLOPPY TAVCMP TAVDISK TAVFS MKFLOPPY EXAMPLE_DIR
#       a floppy with an empty .tav file, which has no block: the
#       rebuilt image is tavcmp's of the others.
#   selfhost-test.sh partial QEMU FLOPPY
#       a write of "rebuild" that fails in the second area, and writes of
#       "commit" that fail in the first: the target says which blocks
#       were written before it.
#   selfhost-test.sh readonly QEMU FLOPPY
#       "rebuild" on a write-protected drive says that no block was
#       written, and the prompt goes on; "metacompile" of block 0, which
#       starts no text file, is refused.
#
# Where the system areas differ, tb1440 asks which to boot: each boot
# types its choice first.
#
# A hung guest is stopped by the timeout and fails. Exits 77 (skipped)
# when QEMU is not installed.
set -eu
mode=$1 qemu=$2
shift 2
success=33

if ! command -v "$qemu" > /dev/null 2>&1; then
    echo "selfhost-test.sh: $qemu not found; install qemu-system-x86" >&2
    exit 77
fi
launcher=$(cd "$(dirname "$0")/../../examples" && pwd)/qemu.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/selfhost-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $1" >&2
    [ -s "$work/out" ] && { echo "the debug console's last lines:" >&2; tail -n 8 "$work/out" >&2; }
    exit 1
}

# run IMAGE DRIVE_OPTIONS LINE...: boots IMAGE itself (its blocks change;
# empty when the options name the file), types the lines, each ended by
# CR; what follows "tav: done" goes to $work/session. The target must end
# with "bye".
run() {
    image=$1 options=$2
    shift 2
    : > "$work/input"
    for line in "$@"; do printf '%s\r' "$line" >> "$work/input"; done
    set +e
    sh "$launcher" --qemu "$qemu" --timeout 120 --drive-options "$options" \
        --serial stdio --debugcon "$work/out" "$image" \
        < "$work/input" > /dev/null 2> "$work/err"
    status=$?
    set -e
    [ "$status" -eq $success ] || fail "exit status $status, expected $success"
    sed '1,/^tav: done$/d' "$work/out" > "$work/session"
}

# key IMAGE K: what to type first so that tb1440 boots system area K
# of IMAGE: nothing when the areas hold the same image (it asks then
# for no key), else K.
key() {
    area "$1" 1 | tail -c +513 | head -c 16384 > "$work/image1"
    area "$1" 2 | cmp -s - "$work/image1" || printf '%s' "$2"
}

# area IMAGE N: the bytes of system area N (1: blocks 0 to 16, 2: 17
# to 32).
area() {
    if [ "$2" -eq 1 ]; then dd if="$1" bs=1024 count=17 2> /dev/null
    else dd if="$1" bs=1024 skip=17 count=16 2> /dev/null; fi
}

# The .tav files of a floppy in the order of its table of contents.
sources() { "$tavdisk" list "$1" | awk '$3 ~ /\.tav$/ { print $3 }'; }

# tavcmp's image of a floppy's sources as "tavdisk cat" gives them, in
# $work/want.bin, its error output in $work/want.err.
host_image() {
    for name in $(sources "$1"); do "$tavdisk" cat "$1" "$name"; done > "$work/joined.tav"
    "$tavcmp" < "$work/joined.tav" > "$work/want.bin" 2> "$work/want.err" || true
}

# The image in a floppy's second system area (blocks 17 to 32), cut to
# the size of $work/want.bin.
floppy_image() {
    dd if="$1" bs=1024 skip=17 count=16 2> /dev/null | head -c "$(wc -c < "$work/want.bin")"
}

# The "size = N" line that a rebuild printed must be the host's.
said_size() {
    grep -qx "size = $(wc -c < "$work/want.bin")" "$work/session" ||
        fail "the rebuild did not print size = $(wc -c < "$work/want.bin")"
}

sound() {
    "$tavdisk" check "$1" > "$work/check" || { cat "$work/check" >&2; fail "tavdisk check finds $2 unsound"; }
}

# extracted FLOPPY: its files and its init file in $work/disk.
extracted() {
    mkdir "$work/disk"
    "$tavdisk" extract "$1" "$work/disk"
    dd if="$1" bs=1024 skip=34 count=1 2> /dev/null | fold -w 64 | sed '1d; s/ *$//; /^$/d' > "$work/disk/init.txt"
    cp "$example/tb1440" "$example/tavimage" "$work/disk/"
}

# remade NAMES: $work/disk/floppy.img from the files in $work/disk.
remade() {
    # shellcheck disable=SC2086
    (cd "$work/disk" && sh "$mkfloppy" "$tavfs" floppy.img init.txt $1 2> tavfs.err) ||
        { cat "$work/disk/tavfs.err" >&2; fail "tavfs refuses the edited files"; }
}

case $mode in
identity)
    floppy=$1 tavcmp=$2 tavdisk=$3
    cp "$floppy" "$work/floppy.img"
    host_image "$floppy"
    [ -s "$work/want.bin" ] || { cat "$work/want.err" >&2; fail "tavcmp refuses the floppy's sources"; }
    floppy_image "$floppy" | cmp -s - "$work/want.bin" ||
        fail "tavcmp's image of the floppy's .tav files is not the floppy's image"
    # Esc skips the init block, so that no file's name is a constant:
    # rebuild reads the table of contents itself.
    run "$work/floppy.img" "" "$(printf '\033')booted . commit" rebuild "tavc.txt ." "booted . commit" bye
    said_size
    grep -qx 'tavc.txt ? undefined' "$work/session" || fail "the init block ran, or tavc.txt is a word"
    [ "$(grep -cx 'commit: boot the second area first' "$work/session")" -eq 2 ] ||
        fail "commit is not refused in the first area and after a rebuild"
    grep -qx 'booted \. commit 1 ' "$work/session" || fail "booted does not give 1"
    cmp "$floppy" "$work/floppy.img" || fail "the rebuilt floppy is not the one built on the host"
    sound "$work/floppy.img" "the rebuilt floppy"
    echo "the floppy rebuilt on the target is byte for byte the host's ($(wc -c < "$work/want.bin")-byte image)"
    ;;
changed)
    floppy=$1 tavcmp=$2 tavdisk=$3 tavfs=$4 mkfloppy=$5 example=$6
    cp "$floppy" "$work/floppy.img"
    old="tav: the image runs" new="tav: rebuilt on the target"
    # The block and line of the banner's text in its file.
    set -- $("$tavdisk" list "$floppy" | while read -r first count name; do
        case $name in *.tav) ;; *) continue ;; esac
        n=$("$tavdisk" cat "$floppy" "$name" | grep -n -F "$old" | cut -d : -f 1 | head -n 1)
        [ -n "$n" ] && echo $((first + (n - 1) / 15)) $(((n - 1) % 15 + 1)) && break
    done)
    [ $# -eq 2 ] || fail "no .tav file holds the text \"$old\""
    run "$work/floppy.img" "" "$1 list" "$2 p    .\" $new\" cr" "update flush" rebuild bye
    host_image "$work/floppy.img"
    [ -s "$work/want.bin" ] || { cat "$work/want.err" >&2; fail "tavcmp refuses the edited sources"; }
    said_size
    grep -qx 'rebuild: the new system is in the second area, blocks 17 to 32' "$work/session" ||
        fail "the rebuild does not say where the new system is"
    floppy_image "$work/floppy.img" | cmp -s - "$work/want.bin" ||
        fail "the rebuilt image is not tavcmp's image of the edited sources"
    area "$floppy" 1 > "$work/area1.want"
    area "$work/floppy.img" 1 | cmp -s - "$work/area1.want" || fail "the rebuild wrote the first area"
    run "$work/floppy.img" "" "$(key "$work/floppy.img" 1)booted . commit" bye
    grep -q -F "$old" "$work/out" || fail "the first area of the rebuilt floppy does not run the old system"
    grep -qx 'commit: boot the second area first' "$work/session" || fail "commit is not refused in the first area"
    run "$work/floppy.img" "" "$(key "$work/floppy.img" 2)booted . commit" bye
    grep -qx "$new" "$work/out" || fail "the second area does not show \"$new\""
    grep -qx 'booted \. commit 2 ' "$work/session" || fail "booted does not give 2 in the second area"
    grep -qx 'commit: blocks 0 to 16 written' "$work/session" || fail "commit does not say what it wrote"
    # The floppy that tavcmp and tavfs make of the edited files.
    extracted "$work/floppy.img"
    cp "$work/want.bin" "$work/disk/tavimage"
    remade "$("$tavdisk" list "$work/floppy.img" | awk '{ print $3 }')"
    cmp "$work/disk/floppy.img" "$work/floppy.img" || fail "the committed floppy is not the host's build of its files"
    sound "$work/floppy.img" "the committed floppy"
    run "$work/floppy.img" "" "2 3 + ." bye
    grep -qx "$new" "$work/out" || fail "the committed floppy does not show \"$new\""
    grep -q -F "$old" "$work/out" && fail "the committed floppy still shows \"$old\""
    grep -qx '2 3 + . 5  ok' "$work/session" || fail "the committed floppy's prompt does not answer"
    cp "$work/floppy.img" "$work/first.img"
    run "$work/floppy.img" "" rebuild bye
    said_size
    cmp "$work/first.img" "$work/floppy.img" || fail "a second rebuild changed the floppy"
    echo "the edited text shows after the rebuild, and a second rebuild changes nothing"
    ;;
spin)
    floppy=$1 tavdisk=$2
    cp "$floppy" "$work/floppy.img"
    set -- $("$tavdisk" list "$floppy" | while read -r first count name; do
        [ "$name" = start.tav ] || continue
        n=$("$tavdisk" cat "$floppy" "$name" | grep -n -F "tav: the image runs" | cut -d : -f 1 | head -n 1)
        [ -n "$n" ] && echo $((first + (n - 1) / 15)) $(((n - 1) % 15 + 1))
    done)
    [ $# -eq 2 ] || fail "start.tav holds no banner"
    run "$work/floppy.img" "" "$1 list" "$2 p    begin again" "update flush" rebuild bye
    grep -q '^rebuild: the new system is in the second area' "$work/session" || fail "the spinning system did not rebuild"
    area "$floppy" 1 > "$work/area1.want"
    area "$work/floppy.img" 1 | cmp -s - "$work/area1.want" || fail "the rebuild wrote the first area"
    run "$work/floppy.img" "" "$(key "$work/floppy.img" 1)2 3 + ." bye
    grep -qx '2 3 + . 5  ok' "$work/session" || fail "a plain boot does not leave the spinning system"
    echo "a plain boot leaves a rebuilt system that spins"
    ;;
apart)
    floppy=$1
    cp "$floppy" "$work/floppy.img"
    # The Ctrl-C goes once the first rebuild shows, while tavc.txt
    # loads: the reads go out at 64 KiB a second, so that the load
    # takes some 0.6 seconds.
    mkfifo "$work/fifo"
    {
        printf '%s\r' "unused 16384 - ." ": + - ;  : rshift drop ;  : 0= 0<> ;" \
            "create junk 8192 allot  marker gone  unused u." rebuild
        tries=0
        until grep -q '^rebuild $' "$work/out" 2> /dev/null; do
            tries=$((tries + 1)); [ $tries -le 3000 ] || break; sleep 0.01
        done
        printf '\003'
        printf '%s\r' "unused u." "unused rebuild unused - ." \
            "gone  unused rebuild unused - ." bye
    } > "$work/fifo" &
    set +e
    timeout 120 "$qemu" -accel tcg -nic none \
        -drive file="$work/floppy.img",format=raw,if=floppy,throttling.bps-read=65536 \
        -boot order=a,strict=on -display none -serial stdio \
        -debugcon file:"$work/out" -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
        -no-reboot < "$work/fifo" > /dev/null 2> "$work/err"
    status=$?
    set -e
    wait
    [ "$status" -eq $success ] || fail "exit status $status, expected $success"
    sed '1,/^tav: done$/d' "$work/out" > "$work/session"
    room=$(sed -n 's/^unused 16384 - \. \(-*[0-9]*\)  ok$/\1/p' "$work/session")
    [ -n "$room" ] && [ "$room" -ge 0 ] || fail "less than 16384 bytes unused after the boot: 16384 + ($room)"
    unused=$(sed -n 's/^create junk 8192 allot  marker gone  unused u\. \([0-9]*\)  ok$/\1/p' "$work/session")
    [ -n "$unused" ] || fail "no room left after 8192 bytes"
    grep -qx "unused u. $unused  ok" "$work/session" || fail "the interrupted rebuild changed unused"
    sed -n '/^rebuild $/,/^unused u/p' "$work/session" | grep -q ' ? interrupted$' ||
        fail "the Ctrl-C did not stop the first rebuild"
    [ "$(grep -cx ' *0  ok' "$work/session")" -eq 2 ] || fail "a rebuild changed unused, or failed"
    [ "$(grep -cx 'size = [0-9]*' "$work/session")" -eq 2 ] || fail "the rebuilds did not both compile"
    cmp "$floppy" "$work/floppy.img" || fail "the redefinitions at the prompt changed the rebuild"
    echo "the compiler stays apart: $((room + 16384)) bytes unused after the boot, $unused before and after each rebuild"
    ;;
undefined)
    floppy=$1 tavcmp=$2 tavdisk=$3 tavfs=$4 mkfloppy=$5 example=$6
    extracted "$floppy"
    last=$(sources "$floppy" | tail -n 1)
    # The word stands on a line of its own before the last file's text.
    { echo "no-such-word"; cat "$work/disk/$last"; } > "$work/disk/$last.new"
    mv "$work/disk/$last.new" "$work/disk/$last"
    remade "$("$tavdisk" list "$floppy" | awk '{ print $3 }')"
    cp "$work/disk/floppy.img" "$work/before.img"
    host_image "$work/before.img"
    [ -s "$work/want.bin" ] && fail "tavcmp compiles a source with an undefined word"
    want=$(tr -d '\r' < "$work/want.err")
    run "$work/disk/floppy.img" "" rebuild bye
    grep -qx -F "$want" "$work/session" || fail "the rebuild does not print tavcmp's line \"$want\""
    cmp "$work/before.img" "$work/disk/floppy.img" || fail "a failed rebuild changed the floppy"
    echo "the rebuild stops with \"$want\" and leaves the floppy as it was"
    ;;
empty)
    floppy=$1 tavcmp=$2 tavdisk=$3 tavfs=$4 mkfloppy=$5 example=$6
    extracted "$floppy"
    : > "$work/disk/empty.tav"
    # greet.txt gives its place in the table to an empty .tav file
    # before the last one, whose entry then holds the first block of
    # the last; the init block loads none of the others.
    printf '35 load\n' > "$work/disk/init.txt"
    last=$(sources "$floppy" | tail -n 1)
    remade "$("$tavdisk" list "$floppy" | awk -v last="$last" '
        $3 == "greet.txt" { next } $3 == last { print "empty.tav" } { print $3 }')"
    host_image "$work/disk/floppy.img"
    [ -s "$work/want.bin" ] || { cat "$work/want.err" >&2; fail "tavcmp refuses the sources"; }
    run "$work/disk/floppy.img" "" rebuild bye
    said_size
    floppy_image "$work/disk/floppy.img" | cmp -s - "$work/want.bin" ||
        fail "the rebuilt image is not tavcmp's image of the sources with an empty file"
    echo "an empty .tav file adds nothing to the rebuilt image"
    ;;
partial)
    floppy=$1
    # QEMU's blkdebug fails the write of one sector: block 20's, in the
    # second area, by rebuild; block 3's and block 0's second sector, in
    # the first, by commit in the second area.
    for case in "rebuild:40:rebuild: blocks 17 to 19 written" \
                "commit:6:commit: blocks 0 to 2 written" \
                "commit:1:commit: no block written"; do
        word=${case%%:*} case=${case#*:}
        sector=${case%%:*} want=${case#*:}
        cp "$floppy" "$work/floppy.img"
        # For commit the last byte of the second area, which the
        # image does not reach, differs, so that tb1440 offers it.
        first=""
        if [ "$word" = commit ]; then
            printf '\001' | dd of="$work/floppy.img" bs=1 seek=$((33 * 1024 - 1)) conv=notrunc 2> /dev/null
            first=2
        fi
        printf '[inject-error]\nevent = "pwritev"\nerrno = "5"\nsector = "%s"\n' "$sector" > "$work/blkdebug.cfg"
        run "" "file.driver=blkdebug,file.config=$work/blkdebug.cfg,file.image.filename=$work/floppy.img" \
            "$first$word" "2 3 + ." bye
        echo "$want" > "$work/want"
        echo "$word ? disk write error" >> "$work/want"
        sed -n "/^$word: /p; /^$word ? /p" "$work/session" > "$work/got"
        cmp -s "$work/want" "$work/got" || { diff "$work/want" "$work/got" >&2; fail "a write that fails at sector $sector"; }
        grep -qx '2 3 + . 5  ok' "$work/session" || fail "the prompt does not answer after the failed write"
    done
    echo "a failed write says which blocks went out before it"
    ;;
readonly)
    floppy=$1
    cp "$floppy" "$work/floppy.img"
    run "$work/floppy.img" readonly=on "0 metacompile" rebuild "2 3 + ." bye
    grep -qx 'metacompile ? no text file' "$work/session" || fail "block 0 passes for a text file"
    grep -qx 'rebuild: no block written' "$work/session" || fail "no word that no block was written"
    grep -qx 'rebuild ? disk write error' "$work/session" || fail "no disk write error named"
    grep -qx '2 3 + . 5  ok' "$work/session" || fail "the prompt does not answer after the failed write"
    cmp "$floppy" "$work/floppy.img" || fail "the write-protected floppy changed"
    echo "a write-protected rebuild writes no block and says so"
    ;;
*)
    echo "selfhost-test.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
