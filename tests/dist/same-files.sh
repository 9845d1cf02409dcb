#!/bin/sh
# Each FILE, named from the top of both folders, must be in ONE and the
# same byte for byte in TWO; every FILE that is not is named.
#
#   same-files.sh ONE TWO FILE...
set -u
one=$1 two=$2
shift 2
status=0
for file in "$@"; do
    if [ ! -f "$one/$file" ]; then
        echo "FAIL: no $file in \"$one\"" >&2
        status=1
    elif ! cmp "$one/$file" "$two/$file"; then
        echo "FAIL: $file differs between \"$one\" and \"$two\"" >&2
        status=1
    fi
done
exit $status
