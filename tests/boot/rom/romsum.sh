#!/bin/sh
# Writes ROM with its last byte set so that all its bytes sum to 0
# modulo 256, as a BIOS checks an option ROM.
#
#   romsum.sh RAW ROM
set -eu
[ $# -eq 2 ] || { echo "usage: romsum.sh RAW ROM" >&2; exit 2; }
size=$(wc -c < "$1")
sum=$(head -c $((size - 1)) "$1" | od -An -tu1 -v | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print (256 - s % 256) % 256 }')
head -c $((size - 1)) "$1" > "$2.partial"
# shellcheck disable=SC2059 # the format is the byte itself, in octal
printf "\\$(printf %o "$sum")" >> "$2.partial"
mv "$2.partial" "$2"
