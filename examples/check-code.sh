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
# instruction. Prints one line per mismatch and exits 1 if there is any, or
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
done
if [ $words -eq 0 ]; then
    echo "$*: no code words found"
    exit 1
fi
[ $status -eq 0 ] && echo "$words code words, $lines instructions match their bytes"
exit $status
