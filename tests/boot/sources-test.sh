#!/bin/sh
# The example system's source files, in the build's order: each is a text
# that the target's disk can hold as it is (lines of at most 64 columns,
# no trailing blanks, ended by LF, no blank last lines), and their
# concatenation compiles with tavcmp.
#
#   sources-test.sh TAVCMP SOURCE...
set -u
tavcmp=$1
shift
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
if ! "$tavcmp" < "$work/system.tav" > /dev/null 2> "$work/err"; then
    echo "tavcmp refuses the concatenation:"
    cat "$work/err"
    failed=1
fi
[ $failed -eq 0 ] && echo "$# source files as the disk holds texts, and they compile"
exit $failed
