#!/bin/sh
# The build and the tests from a source folder whose path holds blanks,
# built into a build folder whose path holds them too: builds a copy of the
# tree there with the tests and warnings as errors (the example floppy
# too) and runs every test that is not a whole build of its own.
#
#   blank-path-test.sh SOURCE WORK
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$2"
build="$2/a b/the build"
sh "$here/build-copy.sh" "$1" "$2/a b/the source" "$build" -DTAV_TESTS=ON -DTAV_WERROR=ON
[ -s "$build/examples/floppy.img" ] || { echo "FAIL: no example floppy" >&2; exit 1; }
# The summary, and on a failure what the failing tests wrote; not a line
# for each test that passed.
cd "$build"
code=0
ctest -j "$(nproc)" --output-on-failure -LE whole-build > "$2/ctest.out" 2>&1 || code=$?
grep -v -E '^ *Start +[0-9]+: |Passed +[0-9.]+ sec$' "$2/ctest.out"
exit $code
