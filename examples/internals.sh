#!/bin/sh
# Writes the stores at the end of system/start.tav that take the
# system's internal words out of forth's chain into the chain of the
# internals' word list.
#
#   internals.sh [--check | --update] TAVCMP SOURCE...
#
# SOURCE... are the system's sources in the order that tavcmp reads
# them, the last one start.tav. The internal words are the names of
# start.tav's lines that begin with "\ internal:". The script compiles
# the sources without the stores (the lines between "\ internals: the
# stores from here" and "\ internals: to here"), follows the chain of
# headers in the image from the newest, and cuts it into runs of
# internal and other words: each run of internal words leaves forth's
# chain (the word above it links to the word below it) and joins the
# internals' chain (its oldest word links to the newest internal word
# below it). The heads go into forth-wordlist and internal-words. Each
# line pushes all its addresses before it stores, since a store takes
# words out of the chain that tavcmp's ' walks; the runs go newest
# first, so that every word that a line names is still in the chain.
#
# Prints the stores; with --check, compares them with start.tav's and
# exits 1 when they differ or when an internal name is no word of the
# chain; with --update, writes them into start.tav.
set -eu
mode=print
case ${1-} in
    --check) mode=check; shift ;;
    --update) mode=update; shift ;;
esac
[ $# -ge 2 ] || { echo "usage: internals.sh [--check | --update] TAVCMP SOURCE..." >&2; exit 2; }
tavcmp=$1
shift
for start do :; done
work=$(mktemp -d "${TMPDIR:-/tmp}/internals.XXXXXX")
trap 'rm -rf "$work"' EXIT
begin='\ internals: the stores from here'
end='\ internals: to here'

cat "$@" | awk -v b="$begin" -v e="$end" '
    $0 == b { skip = 1; next }
    $0 == e { skip = 0; next }
    !skip' > "$work/system.tav"
"$tavcmp" -m "$work/map" < "$work/system.tav" > "$work/image" 2> "$work/err" || {
    cat "$work/err" >&2; exit 1; }
od -An -v -tu1 "$work/image" > "$work/bytes"
sed -n 's/^\\ internal: //p' "$start" > "$work/names"

# The chain from the newest header: one line per word, "I name" for an
# internal word and "S name" for another, newest first.
awk -v names="$work/names" -v map="$work/map" '
    BEGIN {
        while ((getline line < names) > 0) {
            n = split(line, w, " ")
            for (i = 1; i <= n; i++) internal[w[i]] = 1
        }
        while ((getline line < map) > 0) {
            if (line ~ /^#/) continue
            split(line, f, " ")
            head = 0
            for (i = 1; i <= 4; i++)
                head = head * 16 + index("0123456789ABCDEF", substr(f[1], i, 1)) - 1
            name = line
            for (i = 1; i <= 5; i++) sub(/^[^ ]* /, "", name)
            named[head] = name
        }
    }
    { for (i = 1; i <= NF; i++) byte[count++] = $i }
    END {
        for (lfa = head; lfa != 0; lfa = byte[lfa - 1280] + 256 * byte[lfa - 1279]) {
            name = named[lfa]
            if (name == "") { print "internals.sh: a link leads to no header" > "/dev/stderr"; exit 1 }
            print ((name in internal) ? "I" : "S"), name
            seen[name] = 1
        }
        for (name in internal)
            if (!(name in seen)) { print "internals.sh: " name " is no word of the chain" > "/dev/stderr"; bad = 1 }
        exit bad
    }' "$work/bytes" > "$work/chain"

# The stores, from the runs of the chain.
awk -v b="$begin" -v e="$end" '
    { kind[NR] = $1; name[NR] = $2 }
    function lfa(i) { return (i in name) ? "'"'"' " name[i] " >link" : "0" }
    END {
        print b
        for (i = 1; i <= NR && kind[i] == "I"; i++) ;
        print lfa(i) " forth-wordlist !"
        for (i = 1; i <= NR && kind[i] == "S"; i++) ;
        print lfa(i) " internal-words !"
        for (i = 1; i <= NR; i++) {
            if (kind[i] != "I" || (i > 1 && kind[i - 1] != "S")) continue
            for (j = i; j + 1 <= NR && kind[j + 1] == "I"; j++) ;
            for (k = j + 1; k <= NR && kind[k] != "I"; k++) ;
            # A run at the head has no word above it: its store waits
            # for the end, when no line needs a word that it cuts out.
            if (i == 1) { print lfa(k) " " lfa(j); last = "!" }
            else print lfa(j + 1) " " lfa(i - 1) "\n   " lfa(k) " " lfa(j) " ! !"
        }
        if (last != "") print last
        print e
    }' "$work/chain" > "$work/stores"

case $mode in
    print) cat "$work/stores" ;;
    check)
        awk -v b="$begin" -v e="$end" '
            $0 == b { keep = 1 }
            keep { print }
            $0 == e { keep = 0 }' "$start" > "$work/now"
        diff "$work/now" "$work/stores" > "$work/diff" || {
            echo "internals.sh: the stores in $start are not those of its internal words; run examples/internals.sh --update" >&2
            cat "$work/diff" >&2
            exit 1
        }
        echo "the stores of the internals' word list are current" ;;
    update)
        awk -v b="$begin" -v e="$end" -v stores="$work/stores" '
            $0 == b { while ((getline line < stores) > 0) print line; skip = 1; next }
            $0 == e { skip = 0; next }
            !skip' "$start" > "$work/start"
        cp "$work/start" "$start" ;;
esac
