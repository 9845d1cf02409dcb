# The comparison with an expected text, and the helpers that the boot
# tests share, for them to source (each defines fail MESSAGE, which
# reports and exits 1, first).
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

# vga_rows ROWS FILE: the first ROWS rows of the PC's text screen (80
# columns at 0xB8000), saved by QEMU's monitor on file descriptor 3, in
# FILE: trailing blanks cut, a blank for every character that is not
# printable ASCII. Uses $work/vga, and a count of its own, so that a
# caller's loop that counts in tries keeps its limit.
vga_rows() {
    rm -f "$work/vga"
    echo "pmemsave 0xb8000 $(($1 * 160)) \"$work/vga\"" >&3
    saves=0
    until [ -f "$work/vga" ] && [ "$(wc -c < "$work/vga")" -eq $(($1 * 160)) ]; do
        saves=$((saves + 1))
        [ $saves -le 100 ] || fail "the monitor saved no screen"
        sleep 0.05
    done
    od -An -v -tu1 -w2 "$work/vga" |
        awk '{ c = $1 + 0; printf "%c", (c >= 32 && c < 127) ? c : 32
               if (++n % 80 == 0) printf "\n" }' | sed 's/ *$//' > "$2"
}
