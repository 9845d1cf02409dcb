#!/bin/sh
# Boots a disk image in QEMU: the one QEMU command line of the example's
# scripts (run.sh, debug.sh), the boot tests and the benchmarks.
#
#   qemu.sh [OPTION...] IMAGE [-- QEMU_ARGUMENT...]
#
#   --qemu PROGRAM        the emulator (default $QEMU, else qemu-system-i386)
#   --kind KIND           how IMAGE is attached, and so booted: floppy (the
#                         first floppy drive, the default), ide (the first
#                         IDE hard disk) or usb (a USB stick, usb-storage)
#   --drive-options OPTS  more of the drive's options (readonly=on); with
#                         an empty IMAGE they name the file themselves
#                         (file.driver=blkdebug,file.image.filename=...)
#   --machine NAME        QEMU's machine (default pc), e.g. isapc or q35
#   --serial WHERE        the first serial port: stdio, mon:stdio (with
#                         QEMU's monitor, Ctrl-A X ends it), null, a file
#                         (file:NAME) ...; QEMU's default without it
#   --window              QEMU's own window for the screen; without it
#                         there is no display (-display none)
#   --debugcon FILE       the debug console (port 0xE9) written to FILE
#   --rom FILE            an option ROM that the BIOS runs before it boots
#   --no-exit             no exit device: without it, a write of n to port
#                         0xF4 ends QEMU with status 2n + 1
#   --timeout SECONDS     QEMU is stopped after SECONDS, status 124
#
# The arguments after "--" go to QEMU as they are (-gdb stdio -S, a
# monitor). The script ends in QEMU itself (exec), with its standard
# input and output and its exit status. A guest that does not boot, or
# resets, ends QEMU at once with status 0: no reboot, no retry.
set -eu
qemu=${QEMU:-qemu-system-i386}
kind=floppy options="" machine="" serial="" window="" debugcon="" rom=""
exit_device=yes limit=""
usage() {
    echo "usage: qemu.sh [--qemu PROGRAM] [--kind floppy|ide|usb] [--drive-options OPTS]" \
         "[--machine NAME] [--serial WHERE] [--window] [--debugcon FILE] [--rom FILE]" \
         "[--no-exit] [--timeout SECONDS] IMAGE [-- QEMU_ARGUMENT...]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --qemu|--kind|--drive-options|--machine|--serial|--debugcon|--rom|--timeout)
            [ $# -ge 2 ] || usage ;;
    esac
    case $1 in
        --qemu) qemu=$2 ;;
        --kind) kind=$2 ;;
        --drive-options) options=$2 ;;
        --machine) machine=$2 ;;
        --serial) serial=$2 ;;
        --debugcon) debugcon=$2 ;;
        --rom) rom=$2 ;;
        --timeout) limit=$2 ;;
        --window) window=yes; shift; continue ;;
        --no-exit) exit_device=no; shift; continue ;;
        -*) usage ;;
        *) break ;;
    esac
    shift 2
done
[ $# -ge 1 ] || usage
image=$1
shift
if [ $# -gt 0 ]; then
    [ "$1" = -- ] || usage
    shift
fi

# The drive's options: the file (unless the options name it), raw bytes.
drive=${image:+file=$image,}format=raw${options:+,$options}
case $kind in
    floppy) set -- -drive "$drive,if=floppy" -boot order=a,strict=on,reboot-timeout=0 "$@" ;;
    ide) set -- -drive "$drive,if=ide,index=0,media=disk" -boot order=c,strict=on,reboot-timeout=0 "$@" ;;
    usb) set -- -drive "$drive,if=none,id=stick" -usb -device usb-storage,drive=stick,bootindex=0 \
             -boot strict=on,reboot-timeout=0 "$@" ;;
    *) echo "qemu.sh: the kind of drive is floppy, ide or usb, not $kind" >&2; exit 2 ;;
esac
[ -z "$machine" ] || set -- -machine "$machine" "$@"
[ -z "$serial" ] || set -- -serial "$serial" "$@"
[ -n "$window" ] || set -- -display none "$@"
[ -z "$debugcon" ] || set -- -debugcon "file:$debugcon" "$@"
[ -z "$rom" ] || set -- -option-rom "$rom" "$@"
[ $exit_device = no ] || set -- -device isa-debug-exit,iobase=0xf4,iosize=0x04 "$@"
set -- -accel tcg -nic none -no-reboot "$@"
if [ -n "$limit" ]; then
    exec timeout "$limit" "$qemu" "$@"
fi
exec "$qemu" "$@"
