#!/bin/sh
# Boots a floppy image in QEMU and ends at the target's prompt.
#
#   run.sh [--serial] QEMU FLOPPY
#
# In a window by default. With --serial, or where neither DISPLAY nor
# WAYLAND_DISPLAY is set, headless: the target's serial port, where it
# gives its prompt, and QEMU's monitor are on the terminal, and Ctrl-A X
# ends QEMU. "bye" ends QEMU with status 33, which is the target's
# success: the script then exits 0.
set -eu
serial=no
if [ "${1:-}" = --serial ]; then
    serial=yes
    shift
fi
[ $# -eq 2 ] || { echo "usage: run.sh [--serial] QEMU FLOPPY" >&2; exit 2; }
qemu=$1 floppy=$2
if [ $serial = no ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the prompt comes on this terminal; Ctrl-A X ends QEMU" >&2
    serial=yes
fi
if [ $serial = yes ]; then
    set -- --serial mon:stdio
else
    set -- --window
fi
status=0
sh "$(dirname "$0")/qemu.sh" --qemu "$qemu" "$@" "$floppy" || status=$?
[ $status -eq 0 ] || [ $status -eq 33 ]
