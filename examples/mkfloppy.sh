#!/bin/sh
# Builds a 1.44 MB floppy image with tavfs.
#
#   mkfloppy.sh TAVFS OUTPUT INIT [TEXT...]
#
# Runs in the current folder, which must hold tb1440 and tavimage (tavfs
# reads them from there). The init file and each text file are copied into
# the folder first and named to tavfs by their bare names: a text file's
# name is what the table of contents defines as a constant, and tavfs
# joins its words with blanks, so a path that held a blank would split.
# tavfs --pad writes the whole 1474560-byte floppy, and OUTPUT is replaced
# only when all went well.
set -eu
[ $# -ge 3 ] || { echo "usage: mkfloppy.sh TAVFS OUTPUT INIT [TEXT...]" >&2; exit 2; }
tavfs=$1 output=$2
shift 2

names=""
for file in "$@"; do
    name=$(basename "$file")
    [ "$(dirname "$file")" = . ] || cp "$file" "$name"
    names="$names $name"
done

partial="$output.partial"
# The names are bare file names: blanks would split them for tavfs anyway.
# shellcheck disable=SC2086
if ! "$tavfs" --pad $names > "$partial"; then
    rm -f "$partial"
    exit 1
fi
mv "$partial" "$output"
