# Breaks every line longer than 64 columns between tokens, so that the
# disk takes the text: the rest goes on a line of its own, after "\ " when
# the break falls inside a "\" comment. Lines without a blank to break at
# are left as they are.
{
    line = $0
    while (length(line) > 64) {
        cut = 0
        for (i = 65; i > 1; i--) if (substr(line, i, 1) == " ") { cut = i; break }
        if (cut == 0) break
        head = substr(line, 1, cut - 1)
        sub(/ +$/, "", head)
        rest = substr(line, cut + 1)
        sub(/^ +/, "", rest)
        print head
        if (head ~ /(^|[ \t])\\d?($|[ \t])/) rest = "\\ " rest
        line = rest
    }
    print line
}
