#!/bin/sh
# The block editor of edit.txt, driven as a VT100 terminal on COM1
# drives it.
#
#   editor-test.sh QEMU MKFLOPPY TAVFS EXAMPLE_OUT EXAMPLE_SRC TAVDISK DIR CASE...
#
# builds a floppy from the example's tb1440 and tavimage with DIR's
# init.txt and text files, then the example's coreext.txt, tools.txt,
# facility.txt and edit.txt, and boots a copy of it for each case. A
# case, DIR/CASE.keys, holds a line for each step:
#   line TEXT    TEXT and CR at the prompt (after the editor has left)
#   type TEXT    the characters of TEXT, a key each
#   key NAME...  keys as a terminal sends them: up down right left home
#                end (ESC [ letter) home1 end4 (ESC [ 1 ~, ESC [ 4 ~)
#                ctrl-right (ESC [ 1 ; 5 C) ins del pgup pgdn bs (8)
#                rubout (127) enter (CR) ctrl-y ctrl-n ctrl-w esc ctrl-c
#   screen       the terminal's screen after the keys so far, kept
#   sync         the keys after it wait until each key so far has
#                been answered (the first answer is the whole screen)
#   unchanged    the floppy after the boot must be the one booted
# What the target sends to COM1 is played on a terminal of 80 by 25
# (awk below): every key's answer ends with the cursor's move into
# the block (ESC [ row ; col H with col at least 2), which parts the
# output into the answers, the first the whole screen. What is kept,
# the rows that each key's answer wrote, the text at the prompt after
# the editor and "tavdisk cat" of each of DIR's text files afterwards
# must equal DIR/CASE.expected. A whole screen of more than 1400 bytes
# fails, whatever the case expects, and so does an answer of more bytes
# than its rows can take (each 78 at most, the status line 90, and 8
# for the cursor's move). The case "cuts" cuts QEMU while the
# editor adds a block to sample.txt (below).
#
# A case DIR/CASE.console is typed at the PC's keyboard instead, through
# QEMU's monitor (sendkey), and its screens are the VGA text screen
# (0xB8000, saved by the monitor's pmemsave) once it has settled:
#   line TEXT    TEXT and Enter, keys of letters, digits and " ."
#   key NAME...  keys by the monitor's names (up, ctrl-y, a, shift-a)
#   screen       the screen's rows 0 to 17 now, kept
#
# Exits 77 (skipped) when QEMU is not installed. BOOT_TEST_REGENERATE=1
# writes the expected texts instead of comparing them, and then exits 1.
set -eu
qemu=$1 mkfloppy=$2 tavfs=$3 example=$4 source=$5 tavdisk=$6 dir=$7
shift 7
full_limit=1400

if ! command -v "$qemu" > /dev/null 2>&1; then
    echo "editor-test.sh: $qemu not found; install qemu-system-x86" >&2
    exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/editor-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $1" >&2
    [ -s "$work/err" ] && { echo "QEMU's error output:" >&2; cat "$work/err" >&2; }
    exit 1
}
. "$here/expected.sh"

# A line of 64 characters runs into the next one in a loaded block, and
# the text files keep no trailing blanks.
awk 'length($0) >= 64 { printf "%s:%d: %d characters, more than 63\n", FILENAME, FNR, length($0); bad = 1 }
     / $/ { printf "%s:%d: trailing blanks\n", FILENAME, FNR; bad = 1 }
     END { exit bad }' "$source/disk/edit.txt" "$dir/init.txt" || fail "a line unfit for a loaded block"

# The floppy
mkdir "$work/disk"
cp "$example/tb1440" "$example/tavimage" "$dir/init.txt" "$work/disk/"
texts=""
for text in "$dir"/*.txt; do
    name=${text##*/}
    [ "$name" = init.txt ] || texts="$texts $name"
done
for text in coreext tools facility edit; do cp "$source/disk/$text.txt" "$work/disk/"; done
cp "$dir"/*.txt "$work/disk/"
# shellcheck disable=SC2086 # the names are plain words
# DIR's files come first, so that their blocks stay where they are
# when edit.txt grows.
(cd "$work/disk" && sh "$mkfloppy" "$tavfs" floppy.img init.txt $texts coreext.txt \
    tools.txt facility.txt edit.txt 2> tavfs.err) || { cat "$work/disk/tavfs.err" >&2; exit 1; }

esc=$(printf '\033')
# keyseq NAME: the bytes that a terminal sends for the key NAME
keyseq() {
    case $1 in
        up) printf '\033[A' ;; down) printf '\033[B' ;;
        right) printf '\033[C' ;; left) printf '\033[D' ;;
        home) printf '\033[H' ;; end) printf '\033[F' ;;
        home1) printf '\033[1~' ;; end4) printf '\033[4~' ;;
        ctrl-right) printf '\033[1;5C' ;;
        ins) printf '\033[2~' ;; del) printf '\033[3~' ;;
        pgup) printf '\033[5~' ;; pgdn) printf '\033[6~' ;;
        bs) printf '\010' ;; rubout) printf '\177' ;; enter) printf '\r' ;;
        ctrl-y) printf '\031' ;; ctrl-n) printf '\016' ;; ctrl-w) printf '\027' ;;
        esc) printf '\033' ;; ctrl-c) printf '\003' ;;
        *) echo "editor-test.sh: no key $1" >&2; exit 2 ;;
    esac
}

# answered N: waits until COM1 has N answers of the editor (30 seconds
# at most)
answered() {
    tries=0
    until [ -f "$work/serial" ] && [ "$(answers < "$work/serial")" -ge "$1" ]; do
        tries=$((tries + 1))
        [ $tries -le 300 ] || return 0
        sleep 0.1
    done
}
# answers: the number of the editor's answers in the bytes on stdin
answers() {
    awk -v esc="$esc" '{ n += gsub(esc "\\[[0-9]+;([2-9]|[1-9][0-9]+)H", "") } END { print n + 0 }'
}

# settled N: once COM1 has N answers, the keys before the one that
# left the editor answered, waits until the editor has left: its screen
# cleared and the prompt's text after it (30 seconds at most)
settled() {
    answered "$1"
    tries=0
    until [ -f "$work/out" ] && awk -v esc="$esc" '
        { text = text $0 "\n" }
        END { i = 0; while ((j = index(substr(text, i + 1), esc "[2J")) > 0) i += j
              rest = substr(text, i + 1); exit !(i > 0 && index(rest, "\n") > 0 && index(substr(rest, 7), esc) == 0) }' \
        "$work/out"; do
        tries=$((tries + 1))
        [ $tries -le 300 ] || return 0
        sleep 0.1
    done
}

# play SNAPSHOTS: the terminal: the screens after the answers numbered
# in SNAPSHOTS, then a line for each answer (its bytes, whether it is
# the whole screen, the rows written), from the serial bytes on stdin
play() {
    od -An -v -tu1 | awk -v snaps=" $1 " -v limit=$full_limit '
        function clear(r, c) { for (r = 0; r < 25; r++) for (c = 0; c < 80; c++) s[r, c] = " " }
        function eol(c) { for (c = col; c < 80; c++) s[row, c] = " " }
        function show(r, c, line) {
            print "--- screen after key " n
            for (r = 0; r < 18; r++) {
                line = ""; for (c = 0; c < 80; c++) line = line s[r, c]
                sub(/ +$/, "", line); print line
            }
        }
        function done() {
            if (index(snaps, " " n " ")) show()
            if (whole && bytes > limit) { print "FAIL: a whole screen of " bytes " bytes" > "/dev/stderr"; bad = 1 }
            # A row at most: its move (8 bytes), 3 columns of number, 64
            # characters and ESC [ K; the status line 79 characters; the
            # move of the cursor.
            if (!whole && bytes > 78 * (split(rows, r, " ") - 1) + 90 + 8) {
                print "FAIL: answer " n " sends " bytes " bytes for its rows" rows > "/dev/stderr"; bad = 1
            }
            answers[n] = n ": " (whole ? "whole screen" : "rows" rows)
            if (whole) { if (bytes > maxwhole) maxwhole = bytes } else if (bytes > maxkey) maxkey = bytes
            n++; bytes = 0; whole = 0; rows = ""; delete wrote
        }
        BEGIN { clear(); n = 0; on = 0; state = 0 }
        { for (f = 1; f <= NF; f++) {
            b = $f + 0
            if (on) bytes++
            if (state == 1) { state = (b == 91) ? 2 : 0; param = ""; continue }
            if (state == 2) {
                if ((b >= 48 && b <= 57) || b == 59) { param = param sprintf("%c", b); continue }
                state = 0
                if (b == 74) { clear(); if (!on) { on = 1; bytes = 4 } whole = 1 }
                else if (b == 75) eol()
                else if (b == 72) {
                    split(param, p, ";"); row = (p[1] == "" ? 1 : p[1]) - 1; col = (p[2] == "" ? 1 : p[2]) - 1
                    if (on && col > 0) done()
                    else if (on && !whole && !(row in wrote)) { wrote[row] = 1; rows = rows " " row }
                }
                continue
            }
            if (b == 27) state = 1
            else if (b == 13) col = 0
            else if (b == 10) row++
            else if (b >= 32 && b < 127 && col < 80) s[row, col++] = sprintf("%c", b)
        } }
        END {
            print "--- the rows that each answer wrote"
            for (i = 0; i < n; i++) print answers[i]
            printf "%d bytes at most for a whole screen, %d for a key\n", maxwhole, maxkey > "/dev/stderr"
            exit bad
        }'
}

# booted: waits until the debug console shows the prompt's "tav: done"
# (30 seconds at most); false when it never does
booted() {
    tries=0
    until grep -q '^tav: done$' "$work/out" 2> /dev/null; do
        tries=$((tries + 1))
        [ $tries -le 300 ] || return 1
        sleep 0.1
    done
}

# vga: the text screen's rows 0 to 17 in $work/vga.txt once two looks,
# 0.3 seconds apart, find them the same (10 seconds at most)
vga() {
    vga_rows 18 "$work/vga.txt"
    tries=0
    while :; do
        sleep 0.3
        vga_rows 18 "$work/vga.new"
        cmp -s "$work/vga.txt" "$work/vga.new" && return
        mv "$work/vga.new" "$work/vga.txt"
        tries=$((tries + 1))
        [ $tries -le 30 ] || fail "the screen never settled"
    done
}
# sendkeys NAME...: keys at the keyboard, a little apart
sendkeys() {
    for name in "$@"; do echo "sendkey $name" >&3; sleep 0.05; done
}
# console CASE: the case DIR/CASE.console, booted with the monitor on a
# pipe; its result in $work/result
console() {
    rm -f "$work/monitor"
    mkfifo "$work/monitor"
    cp "$work/disk/floppy.img" "$work/boot.img"
    sh "$here/../../examples/qemu.sh" --qemu "$qemu" --timeout 60 --serial null \
        --debugcon "$work/out" "$work/boot.img" -- -monitor stdio \
        < "$work/monitor" > "$work/monitor.out" 2> "$work/err" &
    pid=$!
    exec 3> "$work/monitor"
    booted || fail "$1: the floppy did not boot to the prompt"
    : > "$work/result"
    while IFS= read -r step || [ -n "$step" ]; do
        word=${step%% *} rest=${step#* }
        case $word in
            "#"*|"") ;;
            line)
                vga
                text=$rest
                while [ -n "$text" ]; do
                    c=${text%"${text#?}"} text=${text#?}
                    case $c in
                        " ") c="spc" ;; .) c="dot" ;;
                    esac
                    sendkeys "$c"
                done
                sendkeys ret ;;
            key)
                # shellcheck disable=SC2086 # the names are plain words
                sendkeys $rest ;;
            screen) vga; { echo "--- screen"; cat "$work/vga.txt"; } >> "$work/result" ;;
            *) echo "editor-test.sh: $1.console: no step $word" >&2; exit 2 ;;
        esac
    done < "$dir/$1.console"
    exec 3>&-
    set +e
    wait "$pid"
    status=$?
    set -e
    [ $status -eq 33 ] || fail "$1: exit status $status, not 33 (bye)"
}

# cuts: QEMU killed (kill -9) at 20 moments, 0 to 0.95 s after "y" at
# PgDn on sample.txt's last block, its writes throttled to 2 KiB a
# second (about half a second a block): after each cut "tavdisk check" may find no problem but
# a block marked in the bitmap yet in no file, and "tavdisk cat" must
# give sample.txt as it was (the added block is blank). Prints each cut
# and whether it fell before the mark, after it (a marked block in no
# file) or after the link.
cuts() {
    "$tavdisk" cat "$work/disk/floppy.img" sample.txt > "$work/sample"
    tally=""
    for moment in ${CUT_MOMENTS:-0 50 100 150 200 250 300 350 400 450 500 550 600 650 700 750 800 850 900 950}; do
        cp "$work/disk/floppy.img" "$work/cut.img"
        rm -f "$work/out" "$work/serial" "$work/input"
        mkfifo "$work/input"
        sh "$here/../../examples/qemu.sh" --qemu "$qemu" --drive-options throttling.bps-write=2048 \
            --serial stdio --debugcon "$work/out" "$work/cut.img" \
            < "$work/input" > "$work/serial" 2> "$work/err" &
        pid=$!
        exec 4> "$work/input"
        booted || { kill -9 $pid; fail "cut $moment: no prompt"; }
        printf 'sample.txt edit\r' >&4
        answered 1
        printf '\033[6~\033[6~\033[6~' >&4
        answered 4
        printf 'y' >&4
        sleep "$(echo "$moment" | awk '{ printf "%.3f", $1 / 1000 }')"
        kill -9 $pid
        wait $pid 2> /dev/null || true
        exec 4>&-
        "$tavdisk" check "$work/cut.img" > "$work/check" 2>&1 || true
        if grep -v '^sound: \|^note: \|marked in the bitmap, yet in no file' "$work/check" |
                grep -v '^problems: [0-9]*$' > "$work/worse"; then
            cat "$work/check" >&2
            fail "cut at ${moment} ms: tavdisk check finds worse than a marked block in no file"
        fi
        "$tavdisk" cat "$work/cut.img" sample.txt > "$work/got"
        cmp -s "$work/got" "$work/sample" ||
            fail "cut at ${moment} ms: sample.txt reads otherwise: $(cat "$work/got")"
        # The added block is blank: the file reads the same, one block
        # longer once it is linked.
        blocks=$("$tavdisk" list "$work/cut.img" | awk '$3 == "sample.txt" { print $2 }')
        if ! grep -q '^sound' "$work/check"; then state=marked
        elif [ "$blocks" -eq 3 ]; then state=before
        elif [ "$blocks" -eq 4 ]; then state=linked
        else fail "cut at ${moment} ms: sample.txt has $blocks blocks"
        fi
        echo "cut at ${moment} ms: $state"
        tally="$tally $state"
    done
}

failed=0
for case in "$@"; do
    if [ "$case" = cuts ]; then
        cuts
        continue
    fi
    if [ -f "$dir/$case.console" ]; then
        console "$case"
        for text in $texts; do
            echo "--- $text" >> "$work/result"
            "$tavdisk" cat "$work/boot.img" "$text" >> "$work/result" 2>&1
        done
        same "$dir/$case.expected" "$work/result"
        continue
    fi
    keys=$dir/$case.keys
    [ -f "$keys" ] || fail "no case $keys"
    rm -f "$work/out" "$work/serial"
    : > "$work/part0"
    parts=0 count=0 snaps="" unchanged=""
    while IFS= read -r step || [ -n "$step" ]; do
        word=${step%% *} rest=${step#* }
        case $word in
            "#"*|"") ;;
            line) parts=$((parts + 1)); printf '%s\r' "$rest" > "$work/part$parts"
                  echo "settled $count" > "$work/wait$parts" ;;
            sync) parts=$((parts + 1)); : > "$work/part$parts"
                  echo "answered $((count + 1))" > "$work/wait$parts" ;;
            type) printf '%s' "$rest" >> "$work/part$parts"; count=$((count + ${#rest})) ;;
            key) for name in $rest; do keyseq "$name" >> "$work/part$parts"; count=$((count + 1)); done ;;
            screen) snaps="$snaps $count" ;;
            unchanged) unchanged=yes ;;
            *) echo "editor-test.sh: $keys: no step $word" >&2; exit 2 ;;
        esac
    done < "$keys"
    cp "$work/disk/floppy.img" "$work/boot.img"
    mkfifo "$work/input"
    (
        # An Esc typed before the boot's wait would skip init.txt.
        booted || true
        n=1
        while [ $n -le $parts ]; do
            if [ $n -gt 1 ]; then
                read -r how count < "$work/wait$n"
                "$how" "$count"
            fi
            cat "$work/part$n"
            n=$((n + 1))
        done
    ) > "$work/input" &
    set +e
    sh "$here/../../examples/qemu.sh" --qemu "$qemu" --timeout 60 --serial stdio \
        --debugcon "$work/out" "$work/boot.img" < "$work/input" > "$work/serial" 2> "$work/err"
    status=$?
    set -e
    wait
    rm -f "$work/input"
    [ $status -eq 33 ] || fail "$case: exit status $status, not 33 (bye)"
    play "$snaps" < "$work/serial" > "$work/result" || failed=1
    # The prompt's text after the editor's last screen
    echo "--- the prompt after the editor" >> "$work/result"
    awk -v esc="$esc" '{ text = text $0 "\n" }
        END { i = 0; while ((j = index(substr(text, i + 1), esc "[2J" esc "[H")) > 0) i += j
              printf "%s", substr(text, i + 7) }' "$work/out" >> "$work/result"
    echo >> "$work/result"
    for text in $texts; do
        echo "--- $text" >> "$work/result"
        "$tavdisk" cat "$work/boot.img" "$text" >> "$work/result" 2>&1
    done
    "$tavdisk" check "$work/boot.img" > "$work/check" 2>&1 ||
        { cat "$work/check" >&2; fail "$case: tavdisk check finds the floppy unsound"; }
    if [ -n "$unchanged" ]; then
        cmp "$work/disk/floppy.img" "$work/boot.img" > /dev/null ||
            fail "$case: the floppy changed: $(cmp -l "$work/disk/floppy.img" "$work/boot.img" | wc -l) bytes differ"
    fi
    same "$dir/$case.expected" "$work/result" || failed=1
done
[ $failed -eq 0 ] || exit 1
if [ -n "$regenerated" ]; then
    echo "editor-test.sh: BOOT_TEST_REGENERATE is set: the expected texts were written, not compared" >&2
    exit 1
fi
echo "editor-test.sh: $# cases as expected"
