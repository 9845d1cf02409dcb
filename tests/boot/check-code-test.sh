#!/bin/sh
# The code-word checker on wrong-code.tav, which has two wrong lines and
# four stack checks that differ from their stack comments: it
# must print exactly the lines of wrong-code.expected, nothing on the error
# output, and end with status 1. Given the file twice, as one source of
# two files, it must name the same lines twice: lines count in each file.
#
#   check-code-test.sh CHECKER NASM
set -u
checker=$1
NASM=$2
export NASM
cd "$(dirname "$0")"
work=$(mktemp -d "${TMPDIR:-/tmp}/check-code-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
# check EXPECTED FILE...: the checker on the files must print EXPECTED
check() {
    expected=$1
    shift
    sh "$checker" "$@" > "$work/out" 2> "$work/err"
    status=$?
    if [ "$status" -ne 1 ]; then
        echo "FAIL: the checker on $* ended with status $status, expected 1" >&2
        failed=1
    fi
    if ! cmp -s "$expected" "$work/out"; then
        echo "FAIL: the checker's output on $* differs:" >&2
        diff "$expected" "$work/out" >&2
        failed=1
    fi
    if [ -s "$work/err" ]; then
        echo "FAIL: the checker on $* wrote on the error output:" >&2
        cat "$work/err" >&2
        failed=1
    fi
}

check wrong-code.expected wrong-code.tav
cat wrong-code.expected wrong-code.expected > "$work/twice"
check "$work/twice" wrong-code.tav wrong-code.tav
[ $failed -eq 0 ] && echo "the checker names exactly the wrong lines and stack checks in each file"
exit $failed
