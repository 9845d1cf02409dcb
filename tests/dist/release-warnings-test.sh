#!/bin/sh
# The tree, with its tests, built in the build type Release with warnings
# as errors, by the compiler named: what g++ warns of changes with the
# optimisation, so a build type that the test build is not may warn where
# it does not. Built, not run.
#
#   release-warnings-test.sh SOURCE WORK COMPILER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$2"
sh "$here/build-copy.sh" "$1" "$2/tav" "$2/build" -DCMAKE_BUILD_TYPE=Release -DTAV_TESTS=ON \
    -DTAV_WERROR=ON -DCMAKE_CXX_COMPILER="$3"
