#!/bin/sh
# Copies the source tree SOURCE into the folder DEST (made here): the files
# that git tracks or would track, or, outside a git work tree, everything
# but .git and the build folders.
#
#   copy-source.sh SOURCE DEST
set -eu
source=$1 dest=$2
mkdir -p "$dest"
if git -C "$source" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    (cd "$source" && git ls-files --cached --others --exclude-standard |
        while IFS= read -r file; do [ -e "$file" ] && printf '%s\n' "$file"; done |
        tar -cf - -T -) | tar -xf - -C "$dest"
else
    tar -C "$source" --exclude=./.git --exclude='./build*' -cf - . | tar -xf - -C "$dest"
fi
