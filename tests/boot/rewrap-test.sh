#!/bin/sh
# The split of the example system into files of at most 64 columns
# changed no byte of its image: rebuilt from git, the concatenation of
# the files at the commit that split them compiles to the same image as
# system.tav just before it. Exits 77 (skipped) when the checkout has no
# git history that holds that commit.
#
#   rewrap-test.sh SOURCE_DIR TAVCMP
set -u
src=$1 tavcmp=$2
split=2b91903      # "example: split system.tav by concern ..."
work=$(mktemp -d "${TMPDIR:-/tmp}/rewrap-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! git -C "$src" cat-file -e "$split^:examples/system/system.tav" 2> /dev/null; then
    echo "rewrap-test.sh: no git history with commit $split; skipped" >&2
    exit 77
fi
git -C "$src" show "$split^:examples/system/system.tav" > "$work/before.tav"
# The files in the order of that commit's list in examples/CMakeLists.txt.
git -C "$src" show "$split:examples/CMakeLists.txt" |
    sed -n '/^set(TAV_SYSTEM_SOURCES/,/)/s|.*/\(system/[^ )]*\.tav\).*|\1|p' > "$work/list"
[ -s "$work/list" ] || { echo "FAIL: no source list at $split"; exit 1; }
while read -r file; do
    git -C "$src" show "$split:examples/$file"
done < "$work/list" > "$work/after.tav"
"$tavcmp" < "$work/before.tav" > "$work/before.img" 2> /dev/null || { echo "FAIL: tavcmp refuses system.tav"; exit 1; }
"$tavcmp" < "$work/after.tav" > "$work/after.img" 2> /dev/null || { echo "FAIL: tavcmp refuses the split files"; exit 1; }
if ! cmp "$work/before.img" "$work/after.img"; then
    echo "FAIL: the split files give another image than system.tav"
    exit 1
fi
echo "the $(wc -l < "$work/list") split files give system.tav's image, $(wc -c < "$work/after.img") bytes"
