#!/bin/sh
# The code-word checker on wrong-code.tav, which has two wrong lines: it
# must print exactly the lines of wrong-code.expected, nothing on the error
# output, and end with status 1.
#
#   check-code-test.sh CHECKER NASM
set -u
checker=$1 nasm=$2
cd "$(dirname "$0")"
work=$(mktemp -d "${TMPDIR:-/tmp}/check-code-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

sh "$checker" wrong-code.tav "$nasm" > "$work/out" 2> "$work/err"
status=$?
failed=0
if [ "$status" -ne 1 ]; then
    echo "FAIL: the checker ended with status $status, expected 1" >&2
    failed=1
fi
if ! cmp -s wrong-code.expected "$work/out"; then
    echo "FAIL: the checker's output differs from wrong-code.expected:" >&2
    diff wrong-code.expected "$work/out" >&2
    failed=1
fi
if [ -s "$work/err" ]; then
    echo "FAIL: the checker wrote on the error output:" >&2
    cat "$work/err" >&2
    failed=1
fi
[ $failed -eq 0 ] && echo "the checker names exactly the two wrong lines"
exit $failed
