#!/bin/sh
# The packages, as a distribution would ship them: scripts/package builds
# them in WORK/build; the .deb must hold exactly the files of FILES (mode,
# owner, path) and the example's sources named after it, its programs must
# be stripped (their .comment sections too), hardened, dynamically linked
# executables, its manual pages and changelogs compressed by gzip -9n (the
# package's changelog in Debian's format, made of CHANGELOG.md), and the
# programs and the example must work where dpkg -x unpacks it: tavfs makes
# the example floppy in the installed example's folder from the words of
# its floppy.files, as README.md says, and tavdisk finds it sound. The
# .tar.gz must hold the same files. Lintian, where it is installed, must
# find no error and, with --pedantic, no warning; its notes are shown.
# The build's installation into a folder, then its target uninstall,
# leave no file there.
#
#   package-test.sh SOURCE WORK VERSION FILES [EXAMPLE_SOURCE...]
set -eu
source=$1 work=$2 version=$3 files=$4
shift 4
for tool in dpkg dpkg-deb dpkg-buildflags dpkg-shlibdeps; do
    command -v "$tool" > /dev/null 2>&1 || {
        echo "package-test.sh: $tool not found; install dpkg-dev (scripts/install-deps does)" >&2
        exit 77
    }
done
rm -rf "$work"
mkdir -p "$work"
build="$work/build"
root="$work/root"
status=0
fail() { echo "FAIL: $1" >&2; status=1; }

if ! sh "$source/scripts/package" "$build" > "$work/package.log" 2>&1; then
    cat "$work/package.log"
    echo "FAIL: scripts/package failed" >&2
    exit 1
fi
deb="$build/tav_${version}_$(dpkg --print-architecture).deb"
tgz="$build/tav-$version-Linux.tar.gz"
for package in "$deb" "$tgz"; do
    [ -f "$package" ] || { echo "FAIL: no $package; made: $(ls "$build")" >&2; exit 1; }
done

# The files, against the expected set.
{
    cat "$files"
    for name in "$@"; do printf -- '-rw-r--r-- root/root ./usr/share/tav/example/%s\n' "$name"; done
} | sort > "$work/expected"
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | sort > "$work/listed"
diff "$work/expected" "$work/listed" >&2 || fail "the .deb's files are not the expected ones (- expected, + in the .deb)"
grep '^-' "$work/listed" | sed 's|.* \./usr/||' | sort > "$work/deb-files"
tar -tzf "$tgz" | grep -v '/$' | sed "s|^tav-$version-Linux/||" | sort > "$work/tgz-files"
diff "$work/deb-files" "$work/tgz-files" >&2 || fail "the .tar.gz holds other files than the .deb"

# The control fields.
[ "$(dpkg-deb -f "$deb" Maintainer)" = "the tav authors <tav@example.org>" ] || fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= ' || fail "Depends names no libc6 version: $(dpkg-deb -f "$deb" Depends)"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "no extended description"

dpkg -x "$deb" "$root"
usr="$root/usr"

# The programs: stripped, dynamically linked position-independent
# executables with read-only relocations bound at once and the stack
# protector, and the version of the project.
for program in tavcmp tavfs tavdisk; do
    bin="$usr/bin/$program"
    [ "$("$bin" --version)" = "$program $version" ] || fail "$program --version: $("$bin" --version)"
    readelf -S "$bin" | grep -q '\.symtab' && fail "$program is not stripped"
    readelf -S "$bin" | grep -q '\.comment' && fail "$program keeps its .comment section"
    readelf -h "$bin" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
    readelf -l "$bin" | grep -q 'INTERP' || fail "$program is not dynamically linked"
    if command -v hardening-check > /dev/null 2>&1; then
        hardening-check "$bin" > "$work/hardening" || :
        for line in "Position Independent Executable" "Stack protected" "Read-only relocations" \
                    "Immediate binding"; do
            grep -q "$line: yes" "$work/hardening" || { cat "$work/hardening" >&2; fail "$program: $line"; }
        done
    fi
done

# gzip -9n: no name and no time in the header, the best compression (XFL
# 2), and the text of the source.
gzipped_as() {
    [ "$(od -An -tx1 -N9 "$1" | tr -d ' \n')" = 1f8b08000000000002 ] ||
        fail "$1 is not compressed by gzip -9n: $(od -An -tx1 -N10 "$1")"
    gzip -dc "$1" | cmp -s - "$2" || fail "$1 does not hold $2"
}
for page in tavcmp tavfs tavdisk; do
    gzipped_as "$usr/share/man/man1/$page.1.gz" "$source/man/$page.1"
    head -n 1 "$source/man/$page.1" | grep -q "\"tav $version\"" || fail "$page.1 does not name tav $version"
done
gzipped_as "$usr/share/doc/tav/CHANGELOG.md.gz" "$source/CHANGELOG.md"
gzipped_as "$usr/share/doc/tav/changelog.gz" "$build/doc/changelog"
if command -v dpkg-parsechangelog > /dev/null 2>&1; then
    gzip -dc "$usr/share/doc/tav/changelog.gz" > "$work/changelog"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
        fail "the package's changelog does not parse to version $version: $(dpkg-parsechangelog -l "$work/changelog" 2>&1)"
    [ "$(dpkg-parsechangelog -l "$work/changelog" --format rfc822 --all -S Version | sed '/^$/d')" = \
      "$(sed -n 's/^## \([^ ]*\) (.*/\1/p' "$source/CHANGELOG.md")" ] ||
        fail "the package's changelog has not every release of CHANGELOG.md"
fi
copyright="$usr/share/doc/tav/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
grep -qx 'License: MIT' "$copyright" || fail "copyright names no MIT license"
grep -qx 'Copyright: 2026 the tav authors' "$copyright" || fail "copyright names no copyright holder"
cmp -s "$usr/share/doc/tav/README.md" "$source/README.md" || fail "the README is not the project's"

# The installed example makes the example floppy with the installed
# programs alone, the same as the build's, and tavdisk finds it sound; its
# source compiles to its image.
example="$usr/share/tav/example"
# floppy.files names the initialisation file, then every file of the
# table of contents as the build lays them: the example's texts, the
# sources and the compiler's text.
# shellcheck disable=SC2046
(cd "$example" && "$usr/bin/tavfs" --pad $(cat floppy.files) > "$work/floppy.img" 2> "$work/tavfs.err") ||
    { cat "$work/tavfs.err" >&2; fail "tavfs cannot make the floppy in the installed example"; }
cmp "$work/floppy.img" "$build/examples/floppy.img" >&2 || fail "the floppy differs from the build's"
"$usr/bin/tavdisk" check "$work/floppy.img" > "$work/check" 2>&1 || fail "tavdisk check: $(cat "$work/check")"
[ "$(cat "$work/check")" = "sound: 1440 blocks, $(($(wc -w < "$example/floppy.files") - 1)) files" ] || fail "tavdisk check says: $(cat "$work/check")"
(cd "$example" && cat "$@" | "$usr/bin/tavcmp" > "$work/tavimage" 2> "$work/tavcmp.err") ||
    { cat "$work/tavcmp.err" >&2; fail "the installed source does not compile"; }
cmp "$work/tavimage" "$example/tavimage" >&2 || fail "the installed source does not give the installed image"
grep -q "/usr/share/tav/example" "$example/README" || fail "the example's README does not name its folder"

if command -v lintian > /dev/null 2>&1; then
    lintian --pedantic --display-info --fail-on error,warning "$deb" > "$work/lintian" 2>&1 ||
        { cat "$work/lintian" >&2; fail "lintian finds errors or warnings"; }
    grep -v '^running with root privileges' "$work/lintian" || :
else
    echo "lintian is not installed: the package is not linted"
fi

# An installation and its uninstall.
prefix="$work/prefix"
if ! cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install fails"
elif [ ! -x "$prefix/bin/tavcmp" ]; then
    fail "cmake --install put no bin/tavcmp in place"
elif ! cmake --build "$build" --target uninstall > "$work/uninstall.log" 2>&1; then
    cat "$work/uninstall.log" >&2
    fail "the target uninstall fails"
elif [ -n "$(find "$prefix" ! -type d)" ] || [ -e "$prefix/share/tav" ] || [ -e "$prefix/share/doc/tav" ]; then
    fail "the uninstall leaves: $(find "$prefix" -mindepth 1 | tr '\n' ' ')"
fi
exit $status
