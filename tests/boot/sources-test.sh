#!/bin/sh
# The example system's source files, in the build's order: each is a text
# that the target's disk can hold as it is (lines of at most 64 columns,
# no trailing blanks, ended by LF, no blank last lines), and their
# concatenation compiles with tavcmp to the image whose sha256 is in
# IMAGE_SHA256 (the image of the one file they were split from).
#
#   sources-test.sh TAVCMP IMAGE_SHA256 SOURCE...
set -u
tavcmp=$1 fixture=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/sources-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
for file in "$@"; do
    name=$(basename "$file")
    awk -v name="$name" '
        length($0) > 64 { printf "%s:%d: %d columns, more than 64\n", name, FNR, length($0); bad = 1 }
        /[ \t]$/ { printf "%s:%d: trailing blanks\n", name, FNR; bad = 1 }
        { last = $0 }
        END {
            if (NR == 0) { printf "%s: empty\n", name; bad = 1 }
            else if (last ~ /^[ \t]*$/) { printf "%s: a blank last line\n", name; bad = 1 }
            exit bad
        }' "$file" || failed=1
    if [ -s "$file" ] && [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" != '\n' ]; then
        echo "$name: the last line does not end with LF"
        failed=1
    fi
done

cat "$@" > "$work/system.tav"
if "$tavcmp" < "$work/system.tav" > "$work/tavimage" 2> "$work/err"; then
    want=$(cut -d ' ' -f 1 "$fixture")
    got=$(sha256sum < "$work/tavimage" | cut -d ' ' -f 1)
    if [ "$want" != "$got" ]; then
        echo "the image is not the one of $fixture: sha256 $got, $(wc -c < "$work/tavimage") bytes"
        failed=1
    fi
else
    echo "tavcmp refuses the concatenation:"
    cat "$work/err"
    failed=1
fi
[ $failed -eq 0 ] && echo "$# source files as the disk holds texts; their image is the fixture's"
exit $failed
