#!/bin/sh
# Checks the machine code of the code words of a tavcmp source against the
# instructions written beside it.
#
#   check-code.sh SOURCE...
#
# The files are the source in the order that tavcmp reads them; a code
# word ends in the file where it starts. NASM names the assembler (nasm
# when unset). A code word starts on a line whose first word is ":h". Inside it every
# line that lays bytes carries its instruction as a "\" comment, with an
# optional label in front ("\ .skip: pop ax"); a line with only a comment
# is prose. "next," and "next;" stand for lodsw, jmp ax. The instructions
# of each word are assembled together (so jumps may name labels of the
# same word) and each line's bytes must equal what nasm makes of its
# instruction; the word's stack checks must match the stack comment on
# its ":h" line (check_stack below says how). Prints one line per mismatch and exits 1 if there is any, or
# if the source has no code word; prints the number of words and lines
# checked otherwise. Each mismatch is named by its file and line.
set -eu
[ $# -ge 1 ] || { echo "usage: check-code.sh SOURCE..." >&2; exit 2; }
nasm=${NASM:-nasm}
work=$(mktemp -d "${TMPDIR:-/tmp}/check-code.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One asm file and one table of expected bytes per code word, and its
# name and file. A table row: asm line, source line, expected bytes (no
# blanks), instruction.
awk -v work="$work" '
function flush_line(bytes, instr) {
    if (instr == "") return
    asmline++
    print instr > asm
    print asmline "\t" FNR "\t" bytes "\t" instr > table
}
function start_word(name) {
    words++
    asm = sprintf("%s/w%03d.asm", work, words)
    table = sprintf("%s/w%03d.exp", work, words)
    print "bits 16" > asm
    print "w" words ":" > asm
    asmline = 2
    print name > sprintf("%s/w%03d.name", work, words)
    print FILENAME > sprintf("%s/w%03d.file", work, words)
    inword = 1
}
function end_word() { close(asm); close(table); inword = 0 }
FNR == 1 && inword {
    printf "%s: code word %s does not end with next;\n", prev, wname > "/dev/stderr"
    bad = 1; end_word()
}
{
    prev = FILENAME
    line = $0
    comment = ""
    c = index(line, "\\ ")
    if (line ~ /\\$/) c = length(line)
    if (c > 0) { comment = substr(line, c + 2); line = substr(line, 1, c - 1) }
    n = split(line, t, /[ \t]+/)
    i = 1
    while (i <= n && t[i] == "") i++
    if (!inword) {
        if (i > n || t[i] != ":h") next
        start_word(t[i + 1]); wname = t[i + 1]
        print comment > sprintf("%s/w%03d.stack", work, words)
        print FNR > sprintf("%s/w%03d.line", work, words)
        i += 2
    }
    bytes = ""
    for (; i <= n; i++) {
        if (t[i] == "") continue
        if (t[i] == "next," || t[i] == "next;") {
            if (bytes != "") { flush_line(bytes, comment); bytes = ""; comment = "" }
            flush_line("AD", "lodsw")
            flush_line("FFE0", "jmp ax")
            if (t[i] == "next;") { end_word(); break }
            continue
        }
        if (t[i] !~ /^[0-9A-Fa-f][0-9A-Fa-f]?$/) {
            printf "%s:%s: not a byte: %s\n", FILENAME, FNR, t[i] > "/dev/stderr"; bad = 1; continue
        }
        b = toupper(t[i])
        if (length(b) == 1) b = "0" b
        bytes = bytes b
    }
    if (bytes != "") {
        if (comment ~ /^[ \t]*$/) { printf "%s:%s: bytes without an instruction\n", FILENAME, FNR > "/dev/stderr"; bad = 1 }
        else flush_line(bytes, comment)
    }
}
END {
    if (inword) { printf "%s: code word %s does not end with next;\n", prev, wname > "/dev/stderr"; bad = 1 }
    exit bad
}
' "$@" || { echo "check-code.sh: unreadable code word lines" >&2; exit 1; }

# The stack checks against the stack comment on the ":h" line, "( in
# -- out )" for the data stack and "R: ( in -- out )" for the return
# stack: a word that takes k cells compares SP with 0xF000 - 2k (BP
# with 0xFC00 - 2k) and one that gives more than it takes compares SP
# with 0xEC00 (BP with 0xF040). A double (d, ud, d1, -d and the like)
# counts two cells, "name*k" k cells; alternatives ("|") count their
# largest; a comment with "..." takes a count from the stack, so only
# some underflow check is asked of it. A word that sets SP (or BP)
# itself is asked for no push check on it.
check_stack() {
    awk -v src="$2" -v name="$3" -v line="$4" '
    function cells(t,   n, i, k, w, c, best) {
        n = split(t, w, /[ \t]+/); c = 0; best = 0
        for (i = 1; i <= n; i++) {
            if (w[i] == "") continue
            if (w[i] == "|") { if (c > best) best = c; c = 0; continue }
            if (w[i] == "...") { dots = 1; continue }
            if (w[i] ~ /\*[0-9]+$/) { k = w[i]; sub(/.*\*/, "", k); c += k; continue }
            if (w[i] ~ /^-?u?d[0-9]*'"'"'?$/) c += 2; else c++
        }
        return c > best ? c : best
    }
    # effect(text, which): sets in and out from "( in -- out )"
    function effect(t) {
        sub(/^[^(]*\(/, "", t); sub(/\).*$/, "", t)
        if (index(t, "--") == 0) { bad("stack comment without --"); return }
        inn = cells(substr(t, 1, index(t, "--") - 1))
        outn = cells(substr(t, index(t, "--") + 2))
    }
    function plural(k) { return k == 1 ? "1 cell" : k " cells" }
    function bad(why) { printf "%s:%s: %s: %s\n", src, line, name, why; failed = 1 }
    function want(reg, v, why) { if (!((reg, v) in seen)) bad(why " (cmp " reg ", " sprintf("0x%04X", v) ")") }
    FNR == NR { comment = comment $0; next }
    {
        l = tolower($0)
        if (match(l, /cmp (sp|bp), 0x[0-9a-f]+/)) {
            split(substr(l, RSTART + 4, RLENGTH - 4), f, /, 0x/)
            seen[f[1], hex(f[2])] = 1
            if (f[1] == "sp" && hex(f[2]) >= 61440 - 256 && hex(f[2]) < 61440) under["sp"] = 1
            if (f[1] == "bp" && hex(f[2]) >= 64512 - 256 && hex(f[2]) < 64512) under["bp"] = 1
        }
        if (l ~ /^mov sp,|: mov sp,/) sets["sp"] = 1
        if (l ~ /^(\.[a-z]+: )?mov bp,/) sets["bp"] = 1
    }
    function hex(h,   i, v) { v = 0; for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1; return v }
    END {
        data = comment; ret = ""
        r = index(comment, "R:")
        if (r) { ret = substr(comment, r + 2); data = substr(comment, 1, r - 1) }
        if (data !~ /\(/ && ret == "") { bad("no stack comment"); exit failed }
        if (data ~ /\(/) {
            dots = 0; effect(data)
            if (dots) { if (!under["sp"]) bad("no underflow check") }
            else {
                if (inn > 0) want("sp", 61440 - 2 * inn, "takes " plural(inn) " unchecked")
                else if (under["sp"]) bad("takes no cells but checks for an underflow")
            }
            if (outn > inn && !sets["sp"]) want("sp", 60416, "pushes, no overflow check")
        }
        if (ret != "") {
            dots = 0; effect(ret)
            if (inn > 0) want("bp", 64512 - 2 * inn, "takes " plural(inn) " of the return stack unchecked")
            if (outn > inn && !sets["bp"]) want("bp", 61504, "pushes on the return stack, no check")
        }
        exit failed
    }' "$1.stack" "$1.asm"
}

status=0 words=0 lines=0
for asm in "$work"/w*.asm; do
    [ -e "$asm" ] || continue
    base=${asm%.asm}
    name=$(cat "$base.name") source=$(cat "$base.file")
    words=$((words + 1))
    if ! "$nasm" -f bin -l "$base.lst" -o "$base.bin" "$asm" 2> "$base.err"; then
        echo "$source: code word $name: nasm refuses it:"; sed 's/^/  /' "$base.err"
        status=1; continue
    fi
    [ -e "$base.exp" ] || continue
    lines=$((lines + $(wc -l < "$base.exp")))
    # Listing rows: line number, offset, bytes, source. Gather bytes per line.
    awk -v src="$source" -v name="$name" '
    FNR == NR {
        if ($2 ~ /^[0-9A-F]+$/ && length($2) == 8 && $3 ~ /^[0-9A-F]+$/) {
            l = $1; sub(/-$/, "", l); got[l] = got[l] $3
        }
        next
    }
    {
        split($0, f, "\t")
        if (got[f[1]] != f[2 + 1]) {
            printf "%s:%s: %s: %s is %s, the source lays %s\n", src, f[2], name, f[4], got[f[1]], f[3]
            bad = 1
        }
    }
    END { exit bad }' "$base.lst" "$base.exp" || status=1
    check_stack "$base" "$source" "$name" "$(cat "$base.line")" || status=1
done
if [ $words -eq 0 ]; then
    echo "$*: no code words found"
    exit 1
fi
[ $status -eq 0 ] && echo "$words code words, $lines instructions match their bytes"
exit $status
