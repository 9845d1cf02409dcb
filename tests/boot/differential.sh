#!/bin/sh
# The two compilers side by side: sources on the example floppy, each
# compiled on the target by "metacompile" and, as "tavdisk cat" gives it
# back, by tavcmp. Both must give the same image bytes, or the same error
# line.
#
#   differential.sh QEMU FLOPPY TAVCMP TAVDISK TAVFS MKFLOPPY EXAMPLE_DIR SAVE SOURCE...
#
# The floppy holds the compiler's text beside them, 14 sources a floppy,
# as many floppies as it takes. A source that tavfs
# refuses (a line longer than 64 columns, say) has its long lines broken
# between tokens (fit64.awk); one that it refuses even so is skipped.
# A SOURCE written random:N is the one that random-source.awk writes with
# seed N; "maximal" is bench/gen-source's, whose image fills all 16384
# bytes. SAVE is a folder for every source on which the compilers
# disagree, as the disk gives it back (or "-" for none). Prints the
# counts; exits 1 on a disagreement.
set -eu
qemu=$1 floppy=$2 tavcmp=$3 tavdisk=$4 tavfs=$5 mkfloppy=$6 example=$7 save=$8
shift 8

if ! command -v "$qemu" > /dev/null 2>&1; then
    echo "differential.sh: $qemu not found; install qemu-system-x86" >&2
    exit 77
fi
launcher=$(cd "$(dirname "$0")/../../examples" && pwd)/qemu.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/differential.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The floppy that the sources go on: the example's boot file and image,
# an init block that reads the table of contents, and of the example's
# files only the compiler's text, so that 14 files are left for them.
mkdir "$work/own"
"$tavdisk" extract "$floppy" "$work/own"
find "$work/own" -type f ! -name tavc.txt -exec rm {} +
printf '35 load\n' > "$work/own/init.txt"
cp "$example/tb1440" "$example/tavimage" "$work/own/"
own=tavc.txt slots=14

compared=0 fitted=0 agreed=0 disagreed=0 skipped=0 images=0 errors=0

# The text of a result as "metacompile" prints it, from tavcmp's run on
# the source as the disk gives it back.
host_result() {
    if "$tavcmp" < "$1" > "$work/image" 2> "$work/err"; then
        echo "size = $(wc -c < "$work/image")"
        od -An -v -tx1 "$work/image" | tr -d ' \n' | fold -w 64 | tr a-f A-F
        [ -s "$work/image" ] && echo
        echo end
    else
        tr -d '\r' < "$work/err"
    fi
}

# run_batch NAME...: the sources $work/src/NAME on one floppy, compared.
run_batch() {
    rm -rf "$work/disk"
    cp -R "$work/own" "$work/disk"
    : > "$work/input"
    for name in "$@"; do
        cp "$work/src/$name" "$work/disk/$name.src"
        printf '%s.src metacompile\r' "$name" >> "$work/input"
    done
    printf 'bye\r' >> "$work/input"
    names=$(for name in "$@"; do printf ' %s.src' "$name"; done)
    # shellcheck disable=SC2086
    (cd "$work/disk" && sh "$mkfloppy" "$tavfs" floppy.img init.txt $own $names 2> tavfs.err) ||
        { cat "$work/disk/tavfs.err" >&2; exit 1; }
    cp "$work/disk/floppy.img" "$work/disk/boot.img"
    set +e
    sh "$launcher" --qemu "$qemu" --timeout 300 --serial stdio \
        --debugcon "$work/out" "$work/disk/boot.img" \
        < "$work/input" > /dev/null 2> "$work/qemu.err"
    status=$?
    set -e
    [ $status -eq 33 ] || { cat "$work/qemu.err" >&2; echo "differential.sh: the target ended with status $status" >&2; exit 1; }
    # Each source's lines: from its "metacompile" up to the next, without
    # the prompt's " ok".
    rm -rf "$work/got" && mkdir "$work/got"
    sed '1,/^tav: done$/d' "$work/out" | awk -v dir="$work/got" '
        / metacompile $/ { name = $1; sub(/\.src$/, "", name); next }
        /^ ok$/ || /^bye / || name == "" { next }
        { print > (dir "/" name) }'
    for name in "$@"; do
        "$tavdisk" cat "$work/disk/floppy.img" "$name.src" > "$work/text"
        host_result "$work/text" > "$work/want"
        compared=$((compared + 1))
        if grep -q '^size = ' "$work/want"; then images=$((images + 1)); else errors=$((errors + 1)); fi
        if cmp -s "$work/want" "$work/got/$name" 2> /dev/null; then
            agreed=$((agreed + 1))
        else
            disagreed=$((disagreed + 1))
            echo "DISAGREE: $(cat "$work/src/$name.from")"
            echo "  tavcmp: $(head -n 1 "$work/want")"
            echo "  target: $(head -n 1 "$work/got/$name" 2> /dev/null || echo nothing)"
            if [ "$save" != - ]; then
                mkdir -p "$save"
                cp "$work/text" "$save/$(basename "$(cat "$work/src/$name.from")").src"
            fi
        fi
    done
}

mkdir "$work/src" "$work/alone"
cp "$example/tb1440" "$example/tavimage" "$work/alone/"
printf '35 load\n' > "$work/alone/init.txt"
batch="" count=0 n=0
for source in "$@"; do
    # random:N is the source that random-source.awk writes with seed N.
    case $source in
        random:*)
            awk -v seed="${source#random:}" -f "$(dirname "$0")/random-source.awk" > "$work/random-${source#random:}"
            source=$work/random-${source#random:} ;;
        maximal)
            sh "$(dirname "$0")/../../bench/gen-source" "$tavcmp" > "$work/maximal.tav"
            source=$work/maximal.tav ;;
    esac
    # tavfs must take the source as a text file of its own, as it is or
    # with its long lines broken.
    cp "$source" "$work/alone/s.src"
    if ! (cd "$work/alone" && "$tavfs" init.txt s.src > /dev/null 2>&1); then
        awk -f "$(dirname "$0")/fit64.awk" "$source" > "$work/alone/s.src"
        if ! (cd "$work/alone" && "$tavfs" init.txt s.src > /dev/null 2>&1); then
            skipped=$((skipped + 1))
            continue
        fi
        fitted=$((fitted + 1))
    fi
    n=$((n + 1))
    cp "$work/alone/s.src" "$work/src/d$n"
    echo "$source" > "$work/src/d$n.from"
    batch="$batch d$n" count=$((count + 1))
    if [ $count -eq $slots ]; then
        # shellcheck disable=SC2086
        run_batch $batch
        batch="" count=0
    fi
done
# shellcheck disable=SC2086
[ $count -gt 0 ] && run_batch $batch

echo "differential: $compared sources compared ($images images, $errors error lines), $agreed agree, $disagreed disagree; $fitted with long lines broken, $skipped that tavfs refuses even so skipped"
# Every source put on a floppy must have been compared, and at least one.
[ $disagreed -eq 0 ] && [ $compared -gt 0 ] && [ $compared -eq $n ]
