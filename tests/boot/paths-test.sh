#!/bin/sh
# The boot paths: the example floppy booted as a floppy, a hard disk or a
# USB stick, in QEMU or bochs, with BIOSes of fewer abilities, and the
# choice between the two system areas when they differ.
#
#   paths-test.sh twice QEMU KIND ROM FLOPPY TAVDISK FIRST SECOND
#       boots a copy of FLOPPY, attached as KIND (floppy, ide or usb),
#       with the option ROM ROM ("-" for none): "2 3 + .", greet.txt
#       listed and its line 1 edited with "p", "flush", the last block
#       read, "bye"; what follows "tav: done" must equal FIRST. Then
#       "tavdisk check" must find the copy sound and "tavdisk cat" show
#       the edit; the copy boots again, greet.txt is listed and the
#       output must equal SECOND.
#   paths-test.sh bochs BOCHS KIND FLOPPY TAVDISK FIRST SECOND
#       the same in bochs (KIND floppy or disk), whose BIOS and VGA BIOS
#       are Debian's (bochsbios, vgabios): no display but its VNC
#       server, which waits for no viewer (rfb, timeout=0), COM1 on a
#       socket that the test connects to with bash's /dev/tcp, the debug
#       console on port 0xE9 (bochs's port_e9_hack). As a disk the image
#       has 80 cylinders, 2 heads and 18 sectors a track, the floppy's
#       own geometry. bochs has no exit device: "bye" halts the target,
#       and the test stops bochs once the debug console shows it. Exits
#       77 (skipped) when bochs, its BIOS, the VGA BIOS or bash is not
#       installed.
#   paths-test.sh choice QEMU FLOPPY EXPECTED_DIR
#       a copy of FLOPPY whose second area holds the image with its
#       banner changed: booted with no key, the boot file says that the
#       areas differ and after its wait of 3 seconds boots the first
#       area (no-key.expected: the output up to "tav: block 34", then
#       what follows "tav: done"); with "2" typed before
#       it starts, the second at once (two.expected); with "x" typed
#       first, the first at once, the "x" taken (other.expected). The
#       wait must last from 2.5 to 20 seconds of the host's clock and
#       the boots with a key typed first must end sooner than the
#       one without.
#
# Each boot is headless and has a time limit; a hung guest fails. Exits
# 77 (skipped) when QEMU is not installed. BOOT_TEST_REGENERATE=1 writes
# the expected texts from the boots instead of comparing them, and then
# exits 1: a run that wrote them compared nothing.
set -eu
regenerated=
mode=$1 emulator=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
launcher=$here/../../examples/qemu.sh
success=33

if ! command -v "$emulator" > /dev/null 2>&1; then
    echo "paths-test.sh: $emulator not found; install it (scripts/install-deps does)" >&2
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/paths-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $1" >&2
    if [ -s "$work/out" ]; then
        echo "the debug console's last lines:" >&2
        tail -n 8 "$work/out" >&2
    fi
    [ -s "$work/err" ] && { echo "the emulator's error output:" >&2; tail -n 20 "$work/err" >&2; }
    exit 1
}

# same EXPECTED ACTUAL: the texts must be equal (or, with
# BOOT_TEST_REGENERATE set, ACTUAL is written to EXPECTED).
same() {
    if [ -n "${BOOT_TEST_REGENERATE:-}" ]; then
        cp "$2" "$1"
        echo "paths-test.sh: wrote $1" >&2
        regenerated=yes
        return
    fi
    cmp -s "$1" "$2" || {
        echo "the output differs from $1:" >&2
        diff "$1" "$2" >&2 || true
        fail "unexpected output"
    }
}

# typed FILE LINE...: the lines, each ended by CR as a terminal sends them
typed() {
    out=$1
    shift
    : > "$out"
    for line in "$@"; do printf '%s\r' "$line" >> "$out"; done
}

# qemu_boot IMAGE INPUT KIND ROM: boots IMAGE in QEMU with INPUT on COM1;
# the debug console's text goes to $work/out. The target must end with
# "bye".
qemu_boot() {
    set +e
    if [ "$4" = - ]; then set -- "$1" "$2" "$3"; else set -- "$1" "$2" "$3" --rom "$4"; fi
    image=$1 input=$2 kind=$3
    shift 3
    sh "$launcher" --qemu "$emulator" --kind "$kind" "$@" --timeout 60 \
        --serial stdio --debugcon "$work/out" "$image" \
        < "$input" > "$work/serial" 2> "$work/err"
    status=$?
    set -e
    [ $status -eq $success ] || fail "exit status $status, expected $success"
}

# bochs_boot IMAGE INPUT KIND: boots IMAGE in bochs with INPUT sent to
# COM1 once the debug console shows the prompt's first line; stops bochs
# when the debug console shows "bye".
bochs_boot() {
    image=$1 input=$2 kind=$3
    # A port of its own for each boot, from the process number and the
    # boots before it: the port of a boot that ended stays taken a while.
    boots=$((boots + 1))
    port=$((20000 + $$ % 10000 * 2 + boots))
    case $kind in
        floppy) drive="floppya: 1_44=\"$image\", status=inserted
boot: floppy" ;;
        disk) drive="ata0-master: type=disk, path=\"$image\", mode=flat, cylinders=80, heads=2, spt=18
boot: disk" ;;
        *) echo "paths-test.sh: bochs boots a floppy or a disk, not $kind" >&2; exit 2 ;;
    esac
    cat > "$work/bochsrc" <<CONFIG
megs: 16
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
$drive
com1: enabled=1, mode=socket-server, dev=127.0.0.1:$port
port_e9_hack: enabled=1
display_library: rfb, options="timeout=0"
speaker: enabled=0
clock: sync=realtime, time0=local
log: $work/bochs.log
panic: action=fatal
error: action=report
info: action=ignore
debug: action=ignore
CONFIG
    # Debian's bochs starts in its debugger: "c" lets the machine run.
    echo c > "$work/bochs.commands"
    : > "$work/out"
    timeout 60 "$emulator" -q -f "$work/bochsrc" -rc "$work/bochs.commands" \
        > "$work/out" 2> "$work/err" &
    bochs=$!
    # COM1: connect once bochs listens, send the input once the target
    # prompts, and keep what comes back.
    timeout 60 bash -c '
        port=$1 input=$2 out=$3
        for try in $(seq 100); do
            exec 3<> /dev/tcp/127.0.0.1/$port 2> /dev/null && break
            sleep 0.1
        done
        cat <&3 > "$out.serial" &
        for try in $(seq 300); do
            grep -q "^tav: done" "$out" && break
            sleep 0.1
        done
        cat "$input" >&3
        for try in $(seq 300); do
            grep -q "^bye" "$out" && break
            sleep 0.1
        done
        sleep 0.5' sh "$port" "$input" "$work/out" 2>> "$work/err" || true
    kill "$bochs" 2> /dev/null || true
    wait "$bochs" 2> /dev/null || true
    # Stopped, bochs leaves the lock of a hard disk's image behind.
    rm -f "$image.lock"
    grep -q "^bye" "$work/out" || fail "bochs did not reach bye"
    # The debug console shares bochs's output with its own banner.
    sed -n '/^tav: the image runs$/,/^bye/p' "$work/out" > "$work/e9"
    mv "$work/e9" "$work/out"
}

boots=0
# boot IMAGE INPUT: the boot of this mode; what follows "tav: done" goes
# to $work/session.
boot() {
    case $mode in
        bochs) bochs_boot "$1" "$2" "$kind" ;;
        *) qemu_boot "$1" "$2" "$kind" "$rom" ;;
    esac
    sed '1,/^tav: done$/d' "$work/out" > "$work/session"
}

case $mode in
twice|bochs)
    if [ "$mode" = twice ]; then
        kind=$1 rom=$2
        shift 2
    else
        for need in /usr/share/bochs/BIOS-bochs-latest /usr/share/vgabios/vgabios.bin; do
            [ -f "$need" ] || { echo "paths-test.sh: $need not found (bochsbios, vgabios)" >&2; exit 77; }
        done
        command -v bash > /dev/null 2>&1 || { echo "paths-test.sh: bash not found" >&2; exit 77; }
        kind=$1 rom=-
        shift
    fi
    floppy=$1 tavdisk=$2 first=$3 second=$4
    cp "$floppy" "$work/boot.img"
    edit="\\ greet.txt: line 1 as a boot of its own left it"
    typed "$work/input" "2 3 + ." "greet.txt list" "1 p $edit" flush "1439 block drop" bye
    boot "$work/boot.img" "$work/input"
    same "$first" "$work/session"
    "$tavdisk" check "$work/boot.img" > "$work/check" || {
        cat "$work/check" >&2
        fail "tavdisk check finds the floppy unsound after the edit"
    }
    "$tavdisk" cat "$floppy" greet.txt |
        LINE=$edit awk 'NR == 1 { print ENVIRON["LINE"]; next } { print }' > "$work/want"
    "$tavdisk" cat "$work/boot.img" greet.txt > "$work/got"
    cmp -s "$work/want" "$work/got" || {
        diff "$work/want" "$work/got" >&2 || true
        fail "the edit is not in greet.txt on the host"
    }
    typed "$work/input" "greet.txt list" bye
    boot "$work/boot.img" "$work/input"
    same "$second" "$work/session"
    echo "paths-test.sh $mode $kind: booted twice, the edit read back, the floppy sound"
    ;;
choice)
    floppy=$1 expected=$2
    # The banner in the second area only: tb1440 finds the areas differ.
    cp "$floppy" "$work/choice.img"
    offset=$(dd if="$floppy" bs=1024 skip=17 count=16 2> /dev/null |
        grep -abo 'tav: the image runs' | head -n 1 | cut -d: -f1)
    [ -n "$offset" ] || fail "no banner in the second area"
    printf 'tav: THE IMAGE RUNS' |
        dd of="$work/choice.img" bs=1 seek=$((17 * 1024 + offset)) conv=notrunc 2> /dev/null
    # now: the host's clock in milliseconds
    now() { echo $(($(date +%s%N) / 1000000)); }
    # choose NAME FIRST: boots with FIRST typed before anything, the
    # rest once the prompt came; the whole output must equal NAME's.
    choose() {
        mkfifo "$work/input"
        (
            printf '%s' "$2"
            until grep -q '^tav: done' "$work/out" 2> /dev/null; do sleep 0.1; done
            printf '2 3 + .\rbye\r'
        ) > "$work/input" &
        cp "$work/choice.img" "$work/boot.img"
        : > "$work/out"
        start=$(now)
        qemu_boot "$work/boot.img" "$work/input" floppy -
        wait
        rm "$work/input"
        took=$(($(now) - start))
        # The boot file's words and the banner, then the prompt's answer:
        # what the initialisation block prints between them is the
        # example's own.
        { sed '/^tav: block 34$/q' "$work/out"; sed '1,/^tav: done$/d' "$work/out"; } > "$work/seen"
        same "$expected/$1.expected" "$work/seen"
    }
    choose no-key ""
    waited=$took
    [ "$waited" -ge 2500 ] && [ "$waited" -le 20000 ] ||
        fail "the boot with no key took $waited ms: the wait is not about 3 seconds"
    choose two 2
    [ "$took" -lt "$waited" ] || fail "a 2 typed first did not end the wait ($took ms, $waited without)"
    choose other x
    [ "$took" -lt "$waited" ] || fail "an x typed first did not end the wait ($took ms, $waited without)"
    echo "paths-test.sh choice: no key boots the first area after $waited ms, 2 the second, x the first"
    ;;
*)
    echo "paths-test.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
[ -z "$regenerated" ] || exit 1
