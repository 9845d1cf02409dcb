#!/bin/sh
# Writes a boot sector that boots a floppy's second system area: tb1440
# assembled with its loop over sectors 34 to 65 (blocks 17 to 32) in
# place of 1 to 33, the image copied from the start of what it read, and
# DH = 2 for the system's "booted". The tests boot the second area with
# it until tb1440 offers that choice itself.
#
#   second-area.sh NASM TB1440_ASM OUT
set -eu
nasm=$1 asm=$2 out=$3
sed -e 's/mov  *ax, 1  *; LBA of the sector after this one/mov ax, 34/' \
    -e 's/cmp  *ax, AREA_SECTORS/cmp ax, 66/' \
    -e 's/mov  *si, IMAGE_SOURCE/mov si, LOAD_BUFFER/' \
    -e 's/^\( *\)jmp  *ax$/\1mov dh, 2\n\1jmp ax/' "$asm" > "$out.asm"
# Each of the four edits must have taken.
[ "$(grep -c -e 'mov ax, 34$' -e 'cmp ax, 66$' -e 'mov si, LOAD_BUFFER$' -e 'mov dh, 2$' "$out.asm")" -eq 4 ] || {
    echo "second-area.sh: $asm has changed; the second area's boot sector is not made" >&2
    exit 1
}
"$nasm" -f bin -o "$out" "$out.asm"
rm -f "$out.asm"
