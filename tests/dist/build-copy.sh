#!/bin/sh
# Copies the source tree SOURCE into the folder TREE (made here) and, when
# BUILD is given, builds it into BUILD, configured with the CMake OPTIONS.
# The copy holds the files that git tracks or would track or, outside a
# git work tree, everything but .git and the build folders. A failure
# shows the whole output of the configuration and the build.
#
#   build-copy.sh SOURCE TREE [BUILD [OPTION...]]
set -eu
source=$1 tree=$2 build=${3:-}
shift $(($# < 3 ? 2 : 3))
mkdir -p "$tree"
if git -C "$source" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    (cd "$source" && git ls-files --cached --others --exclude-standard |
        while IFS= read -r file; do [ -e "$file" ] && printf '%s\n' "$file"; done |
        tar -cf - -T -) | tar -xf - -C "$tree"
else
    tar -C "$source" --exclude=./.git --exclude='./build*' -cf - . | tar -xf - -C "$tree"
fi
[ -n "$build" ] || exit 0
mkdir -p "$build"
log="$build.log"
if ! { cmake -S "$tree" -B "$build" "$@" && cmake --build "$build" -j "$(nproc)"; } > "$log" 2>&1; then
    cat "$log"
    echo "FAIL: the build of \"$tree\" in \"$build\" failed" >&2
    exit 1
fi
