# The comparison with an expected text, for the boot tests to source
# (each defines fail MESSAGE, which reports and exits 1, first).
#
# same EXPECTED ACTUAL: the texts must be equal, or fail shows the
# difference. With BOOT_TEST_REGENERATE set, ACTUAL is written to
# EXPECTED instead, to be reviewed as a diff, and regenerated is set:
# the test then ends with status 1, since it compared nothing.
regenerated=
same() {
    if [ -n "${BOOT_TEST_REGENERATE:-}" ]; then
        cp "$2" "$1"
        echo "$(basename "$0"): wrote $1" >&2
        regenerated=yes
        return
    fi
    cmp -s "$1" "$2" || {
        echo "the output differs from $1:" >&2
        diff "$1" "$2" >&2 || true
        fail "unexpected output"
    }
}

# typed FILE LINE...: the lines, each ended by CR as a terminal sends them
typed() {
    out=$1
    shift
    : > "$out"
    for line in "$@"; do printf '%s\r' "$line" >> "$out"; done
}
