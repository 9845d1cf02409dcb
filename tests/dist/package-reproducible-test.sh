#!/bin/sh
# Two packagers get the same packages: scripts/package run from two copies
# of the tree, into build folders of other paths (one with a blank), one
# under umask 002 and the other under 022, with no SOURCE_DATE_EPOCH set,
# must make the same .deb and .tar.gz byte for byte.
#
#   package-reproducible-test.sh SOURCE WORK VERSION
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source=$1 work=$2 version=$3
for tool in dpkg dpkg-buildflags dpkg-shlibdeps; do
    command -v "$tool" > /dev/null 2>&1 || {
        echo "package-reproducible-test.sh: $tool not found; install dpkg-dev (scripts/install-deps does)" >&2
        exit 77
    }
done
rm -rf "$work"
unset SOURCE_DATE_EPOCH
one="$work/one/tav"
two="$work/second copy/src"
sh "$here/build-copy.sh" "$source" "$one"
sh "$here/build-copy.sh" "$source" "$two"
# package TREE BUILD UMASK
package() {
    if ! (umask "$3" && sh "$1/scripts/package" "$2") > "$2.log" 2>&1; then
        cat "$2.log"
        echo "FAIL: scripts/package failed in \"$1\" under umask $3" >&2
        exit 1
    fi
}
package "$one" "$one/build-package" 002
package "$two" "$work/second copy/the build" 022
sh "$here/same-files.sh" "$one/build-package" "$work/second copy/the build" \
    "tav_${version}_$(dpkg --print-architecture).deb" "tav-$version-Linux.tar.gz"
