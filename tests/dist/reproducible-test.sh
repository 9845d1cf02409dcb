#!/bin/sh
# Two builds of the same tree, from two source folders into two build
# folders (one inside its source, one beside it, one path with a blank),
# must give the same programs byte for byte, unstripped, and the same
# example files.
#
#   reproducible-test.sh SOURCE WORK
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$2"
one="$2/one/tav/build"
two="$2/second copy/out/b2"
sh "$here/build-copy.sh" "$1" "$2/one/tav" "$one" -DTAV_TESTS=OFF
sh "$here/build-copy.sh" "$1" "$2/second copy/src" "$two" -DTAV_TESTS=OFF
status=0
sh "$here/same-files.sh" "$one" "$two" bin/tavcmp bin/tavfs bin/tavdisk \
    examples/tb1440 examples/tavimage examples/floppy.img || status=1
for program in tavcmp tavfs tavdisk; do
    readelf -S "$one/bin/$program" | grep -q '\.debug_info' ||
        { echo "FAIL: $program holds no debug information to compare" >&2; status=1; }
done
exit $status
