#!/bin/sh
# The build and the tests from a source folder whose path holds blanks,
# built into a build folder whose path holds them too: copies the tree
# there, configures it with the tests and warnings as errors, builds
# everything (the example floppy too) and runs every test that is not a
# whole build of its own.
#
#   blank-path-test.sh SOURCE WORK
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source=$1 work=$2
rm -rf "$work"
tree="$work/a b/the source"
build="$work/a b/the build"
sh "$here/copy-source.sh" "$source" "$tree"
log="$work/build.log"
if ! { cmake -S "$tree" -B "$build" -DTAV_TESTS=ON -DTAV_WERROR=ON &&
       cmake --build "$build" -j "$(nproc)"; } > "$log" 2>&1; then
    cat "$log"
    echo "FAIL: the build from \"$tree\" failed" >&2
    exit 1
fi
[ -s "$build/examples/floppy.img" ] || { echo "FAIL: no example floppy" >&2; exit 1; }
cd "$build"
ctest -j "$(nproc)" --output-on-failure -LE whole-build
