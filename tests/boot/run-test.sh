#!/bin/sh
# The run and run-serial targets' script boots the floppy headless with the
# prompt on standard input and output: with --serial even where a display
# is set, and without it where neither DISPLAY nor WAYLAND_DISPLAY is set,
# saying so on the error output. "2 3 + ." must answer at the prompt and
# "bye" must end the script with status 0.
#
#   run-test.sh RUN_SH QEMU FLOPPY
set -eu
run=$1 qemu=$2 floppy=$3
if ! command -v "$qemu" > /dev/null 2>&1; then
    echo "run-test.sh: $qemu not found; install qemu-system-x86" >&2
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/run-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '2 3 + .\rbye\r' > "$work/input"
status=0
for case in "serial-with-display" "no-display"; do
    cp "$floppy" "$work/run.img"
    if [ "$case" = no-display ]; then
        set -- env -u DISPLAY -u WAYLAND_DISPLAY sh "$run" "$qemu" "$work/run.img"
        notice="run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): the prompt comes on this terminal; Ctrl-A X ends QEMU"
    else
        set -- env DISPLAY=:tav-no-such-display sh "$run" --serial "$qemu" "$work/run.img"
        notice=""
    fi
    code=0
    timeout 60 "$@" < "$work/input" > "$work/out" 2> "$work/err" || code=$?
    if [ $code -ne 0 ]; then
        echo "FAIL ($case): exit status $code; its error output:" >&2
        cat "$work/err" >&2
        status=1
    fi
    grep -q '^2 3 + \. 5  ok' "$work/out" ||
        { echo "FAIL ($case): no answer at the prompt; the last lines:" >&2; tail -n 5 "$work/out" >&2; status=1; }
    [ "$(cat "$work/err")" = "$notice" ] ||
        { echo "FAIL ($case): the error output is not \"$notice\":" >&2; cat "$work/err" >&2; status=1; }
done
exit $status
