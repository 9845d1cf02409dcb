#!/bin/sh
# Power cuts: QEMU killed (kill -9) while "rebuild" compiles and writes an
# edited system, and while "commit" writes it, and after each cut the
# floppy still boots to the prompt.
#
#   cut-test.sh QEMU FLOPPY TAVDISK
#
# The edit puts a cell of its own on the first empty line after
# kernel.tav's first word, so that the new image differs from the old
# in every block. A cut of
# "rebuild" comes at a time after the boot's "tav: done" (its compile)
# or once a block of the second area has changed (its writes); then the
# first area must be as it was and a plain boot must answer at the
# prompt. A cut of "commit", run in the second area, comes once a block
# of the first area has changed; then the second area must be whole and
# its boot with "2" must answer at the prompt. Two lines typed while
# "rebuild" and "commit" write must both run afterwards, in order.
# Where the areas
# differ, tb1440 asks which to boot: each boot types its choice first.
# Prints each cut and what it cut. A hung guest is stopped by a limit
# and fails. Exits 77 (skipped) when QEMU is not installed.
set -eu
qemu=$1 floppy=$2 tavdisk=$3
success=33

if ! command -v "$qemu" > /dev/null 2>&1; then
    echo "cut-test.sh: $qemu not found; install qemu-system-x86" >&2
    exit 77
fi
launcher=$(cd "$(dirname "$0")/../../examples" && pwd)/qemu.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/cut-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $1" >&2
    exit 1
}

# start DIR IMAGE: QEMU on IMAGE in the background, typing DIR/input,
# its debug console in DIR/out; its process id in $pid. Its writes go
# out at 16 KiB a second (QEMU's throttling), about 60 ms a block, so
# that a cut can fall after any one of them. The launcher ends in
# QEMU itself (exec), so the process id is QEMU's.
start() {
    sh "$launcher" --qemu "$qemu" --drive-options throttling.bps-write=16384 \
        --serial stdio --debugcon "$1/out" "$2" \
        < "$1/input" > /dev/null 2> /dev/null &
    pid=$!
}

# session DIR IMAGE LINE...: the lines typed, each ended by CR; the
# target must end with "bye".
session() {
    dir=$1 image=$2
    shift 2
    : > "$dir/input"
    for line in "$@"; do printf '%s\r' "$line" >> "$dir/input"; done
    set +e
    sh "$launcher" --qemu "$qemu" --timeout 60 --serial stdio \
        --debugcon "$dir/out" "$image" < "$dir/input" > /dev/null 2> /dev/null
    status=$?
    set -e
    [ $status -eq $success ] || fail "$dir: exit status $status, expected $success"
}

# block IMAGE N: block N's bytes.
block() { dd if="$1" bs=1024 skip="$2" count=1 2> /dev/null; }
# area IMAGE N: the bytes of system area N (1: blocks 0 to 16, 2: 17 to
# 32).
area() {
    if [ "$2" -eq 1 ]; then dd if="$1" bs=1024 count=17 2> /dev/null
    else dd if="$1" bs=1024 skip=17 count=16 2> /dev/null; fi
}

# key IMAGE K: what to type first so that tb1440 boots system area K
# of IMAGE: nothing when the areas hold the same image (it asks then
# for no key), else K.
key() {
    area "$1" 1 | tail -c +513 | head -c 16384 > "$1.image1"
    area "$1" 2 | cmp -s - "$1.image1" || printf '%s' "$2"
}

# The edited floppy, and the one that its rebuild gives.
mkdir "$work/prepare"
cp "$floppy" "$work/edited.img"
n=$("$tavdisk" cat "$floppy" kernel.tav | awk '/^:h boot/ { seen = 1 } seen && /^$/ { print NR; exit }')
first=$("$tavdisk" list "$floppy" | awk '$3 == "kernel.tav" { print $1 }')
[ -n "$n" ] && [ -n "$first" ] || fail "no empty line after kernel.tav's first word"
session "$work/prepare" "$work/edited.img" "$((first + (n - 1) / 15)) list" \
    "$(((n - 1) % 15 + 1)) p 0 ," "update flush" bye
cp "$work/edited.img" "$work/rebuilt.img"
session "$work/prepare" "$work/rebuilt.img" rebuild bye
grep -q '^rebuild: the new system is in the second area' "$work/prepare/out" ||
    fail "the edited system does not rebuild"
area "$work/edited.img" 1 > "$work/area1"
area "$work/rebuilt.img" 2 > "$work/area2"
cmp -s "$work/area2" "$(area "$work/edited.img" 2 > "$work/old2"; echo "$work/old2")" &&
    fail "the rebuild changed nothing of the second area"

# cut N WORD WHEN: cut N of WORD ("rebuild" on the edited floppy,
# "commit" on the rebuilt one, booted in its second area), at WHEN:
# "t:SECONDS" after "tav: done", or "b:BLOCK" once that block differs
# from the floppy's before. Leaves the floppy in DIR/cut.img.
cut() {
    dir=$work/cut$1 word=$2 when=$3
    mkdir "$dir"
    if [ "$word" = rebuild ]; then cp "$work/edited.img" "$dir/cut.img"; first=""
    else cp "$work/rebuilt.img" "$dir/cut.img"; first=2; fi
    cp "$dir/cut.img" "$dir/before.img"
    printf '%s%s\r' "$first" "$word" > "$dir/input"
    start "$dir" "$dir/cut.img"
    tries=0
    case $when in
    t:*)
        until grep -q '^tav: done$' "$dir/out" 2> /dev/null; do
            tries=$((tries + 1))
            [ $tries -le 3000 ] || { kill -9 $pid; fail "cut $1: no prompt"; }
            sleep 0.01
        done
        sleep "${when#t:}" ;;
    b:*)
        block "$dir/before.img" "${when#b:}" > "$dir/old"
        while block "$dir/cut.img" "${when#b:}" | cmp -s - "$dir/old"; do
            kill -0 $pid 2> /dev/null || fail "cut $1: block ${when#b:} never changes"
        done ;;
    esac
    kill -9 $pid
    wait $pid 2> /dev/null || true
}

# The cut floppy: what changed, and the boot that must answer.
check() {
    dir=$work/cut$1 word=$2 when=$3
    changed=$(cmp -l "$dir/before.img" "$dir/cut.img" | awk '{ b = int(($1 - 1) / 1024) } !(b in s) { s[b]; n++ } END { print n + 0 }')
    if [ "$word" = rebuild ]; then
        area "$dir/cut.img" 1 | cmp -s - "$work/area1" || fail "cut $1 of rebuild ($when): the first area changed"
        choice=1
    else
        area "$dir/cut.img" 2 | cmp -s - "$work/area2" || fail "cut $1 of commit ($when): the second area is not whole"
        choice=2
    fi
    session "$dir" "$dir/cut.img" "$(key "$dir/cut.img" $choice)2 3 + ." bye
    sed '1,/^tav: done$/d' "$dir/out" | grep -qx '2 3 + . 5  ok' ||
        fail "cut $1 of $word ($when): the floppy does not boot to the prompt"
    echo "cut $1: $word at $when, $changed blocks changed: boots"
}

# typed N WORD BLOCK: "1 ." and "2 ." typed, each with a CR LF,
# once BLOCK has changed while WORD writes: both lines must run after
# it, in order.
typed() {
    dir=$work/typed$1 word=$2
    mkdir "$dir"
    if [ "$word" = rebuild ]; then cp "$work/edited.img" "$dir/cut.img"; first=""
    else cp "$work/rebuilt.img" "$dir/cut.img"; first=2; fi
    block "$dir/cut.img" "$3" > "$dir/old"
    mkfifo "$dir/input"
    start "$dir" "$dir/cut.img"
    {
        printf '%s%s\r\n' "$first" "$word"
        while block "$dir/cut.img" "$3" | cmp -s - "$dir/old"; do
            kill -0 $pid 2> /dev/null || break
        done
        printf '1 .\r\n2 .\r\n'
        tries=0
        until grep -q '^2 \. 2  ok$' "$dir/out" 2> /dev/null; do
            tries=$((tries + 1)); [ $tries -le 3000 ] || break; sleep 0.01
        done
        printf 'bye\r\n'
    } > "$dir/input"
    wait $pid 2> /dev/null || true
    sed '1,/^tav: done$/d' "$dir/out" | grep -x '[12] \. [12]  ok' > "$dir/got" || true
    printf '1 . 1  ok\n2 . 2  ok\n' | cmp -s - "$dir/got" ||
        fail "lines typed while $word wrote block $3 are not kept: $(tr '\n' '|' < "$dir/got")"
    echo "typed while $word wrote block $3: both lines kept"
}

# The rebuild's compile takes about a second after the prompt; its
# writes change blocks 17 to 31 (the image's 15 KiB), commit's 0 (its
# second sector) to 15. Four cuts run at a time, each reported in
# DIR/report or DIR/failed.
n=0
for plan in rebuild:t:0.1 rebuild:t:0.3 rebuild:t:0.5 rebuild:t:0.7 rebuild:t:0.9 \
            rebuild:b:17 rebuild:b:18 rebuild:b:19 rebuild:b:20 rebuild:b:21 rebuild:b:23 \
            rebuild:b:25 rebuild:b:27 rebuild:b:29 rebuild:b:31 \
            commit:b:0 commit:b:1 commit:b:2 commit:b:4 commit:b:6 commit:b:8 \
            commit:b:10 commit:b:12 commit:b:14 commit:b:15; do
    n=$((n + 1))
    (cut $n "${plan%%:*}" "${plan#*:}" && check $n "${plan%%:*}" "${plan#*:}") \
        > "$work/report$n" 2> "$work/failed$n" &
    [ $((n % 4)) -ne 0 ] || wait
done
wait
typed 1 rebuild 20 > "$work/report$((n + 1))" 2> "$work/failed$((n + 1))" &
typed 2 commit 5 > "$work/report$((n + 2))" 2> "$work/failed$((n + 2))" &
wait
n=$((n + 2))
i=1 failed=0
while [ $i -le $n ]; do
    cat "$work/report$i"
    [ -s "$work/failed$i" ] && { cat "$work/failed$i" >&2; failed=1; }
    i=$((i + 1))
done
[ $failed -eq 0 ] || exit 1
echo "$((n - 2)) cuts, each followed by a boot to the prompt; typing kept"
