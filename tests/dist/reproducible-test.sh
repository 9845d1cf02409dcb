#!/bin/sh
# Two builds of the same tree, from two source folders into two build
# folders (one inside its source, one beside it, one path with a blank),
# must give the same programs byte for byte, unstripped, and the same
# example files.
#
#   reproducible-test.sh SOURCE WORK
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source=$1 work=$2
rm -rf "$work"
one_tree="$work/one/tav"
one_build="$one_tree/build"
two_tree="$work/second copy/src"
two_build="$work/second copy/out/b2"
for side in one two; do
    eval "tree=\$${side}_tree build=\$${side}_build"
    sh "$here/copy-source.sh" "$source" "$tree"
    if ! { cmake -S "$tree" -B "$build" -DTAV_TESTS=OFF &&
           cmake --build "$build" -j "$(nproc)"; } > "$work/$side.log" 2>&1; then
        cat "$work/$side.log"
        echo "FAIL: the build in \"$build\" failed" >&2
        exit 1
    fi
done
status=0
for file in bin/tavcmp bin/tavfs bin/tavdisk examples/tb1440 examples/tavimage examples/floppy.img; do
    if [ ! -f "$one_build/$file" ]; then
        echo "FAIL: the build made no $file" >&2
        status=1
    elif ! cmp "$one_build/$file" "$two_build/$file"; then
        echo "FAIL: $file differs between \"$one_build\" and \"$two_build\"" >&2
        status=1
    fi
done
for program in tavcmp tavfs tavdisk; do
    readelf -S "$one_build/bin/$program" | grep -q '\.debug_info' ||
        { echo "FAIL: $program holds no debug information to compare" >&2; status=1; }
done
exit $status
