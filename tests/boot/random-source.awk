# Writes a random source for the two compilers to compare: mostly well
# formed programs that use every construct of the source language, with
# the faults that each part can report mixed in now and then. Lines have
# at most 64 columns and end with LF (now and then CR LF), so the disk
# holds the text as it is.
#
#   awk -v seed=N -f random-source.awk > source.txt

function pick(n) { return int(rand() * n) }
function chance(p) { return rand() < p }

# Puts a token on the current line, starting a new one past 56 columns.
function put(t) {
    if (col > 0 && col + 1 + length(t) > 56) newline()
    if (col > 0) { line = line " "; col++ }
    line = line t
    col += length(t)
}
function newline() {
    if (chance(0.04)) line = line "\r"
    print line
    line = ""; col = 0
}
# A comment of its own: the three kinds, now and then over lines.
function comment(top,   k) {
    if (col > 44) newline()
    k = pick(3)
    if (k == 1 && !top) k = 0
    if (k == 0) { put("\\"); put("note"); put(pick(100)); newline() }
    else if (k == 1) { put("\\d"); put("text"); newline() }
    else {
        put("("); put("a"); if (chance(0.3)) newline()
        put("comment"); put(")")
    }
}
function number() {
    if (chance(0.1)) return sprintf("%05d", pick(1000))
    if (chance(0.1)) return pick(200000)
    return pick(300)
}
function hexnum(   k) {
    k = pick(6)
    if (k == 0) return "-" pick(9)
    if (k == 1) return "%1f"
    if (k == 2) return "FfZz"
    if (k == 3) return "zz"
    if (k == 4) return "\t7e"
    return sprintf("%X", pick(70000))
}
function fresh() { names[++count] = "w" count; return names[count] }
function known() { return count > 0 ? names[1 + pick(count)] : "dup" }

# The run-time words, as code words of one byte each.
function prelude(   i, n) {
    n = split("(:) exit (lit) (var) (const) (bf) (br) >r (next) (do) (loop) , (.\") (s\") (abort\") h dup", rt, " ")
    for (i = 1; i <= n; i++) {
        if (chance(0.005)) continue   # a run-time word missing
        put(":h"); put(rt[i]); put(sprintf("%02X", pick(256)))
        if (chance(0.3)) put("next,")
        put("next;"); newline()
        names[++count] = rt[i]
    }
}

function code_word(   i) {
    put(":h"); put(fresh())
    for (i = pick(6); i > 0; i--) put(sprintf(chance(0.5) ? "%02x" : "%X", pick(256)))
    if (chance(0.2)) { newline(); put("\\"); put("mov"); newline() }
    if (chance(0.1)) put("next,")
    if (chance(0.03)) put(chance(0.5) ? "100" : "(")   # no byte
    put("next;"); newline()
}

# A body: references, literals, compiler words and balanced structures.
function body(depth,   i, k) {
    for (i = 1 + pick(5); i > 0; i--) {
        k = pick(20)
        if (k < 5) put(known())
        else if (k < 7) put(number())
        else if (k == 7) { put("[char]"); put(chance(0.5) ? "A" : "xy") }
        else if (k == 8) { put("[hex]"); put(hexnum()) }
        else if (k == 9) { put(chance(0.5) ? "[']" : "compile"); put(known()) }
        else if (k == 10) { put(chance(0.5) ? ".\"" : "s\""); put("hi there\"") }
        else if (k == 11) { put("escape"); put(chance(0.02) ? ";" : known()) }
        else if (k == 12 && depth < 4) { put("if"); body(depth + 1); if (chance(0.5)) { put("else"); body(depth + 1) }; put("then") }
        else if (k == 13 && depth < 4) { put("begin"); body(depth + 1); k = pick(3); if (k == 0) put("until"); else if (k == 1) put("again"); else { put("while"); body(depth + 1); put("repeat") } }
        else if (k == 14 && depth < 4) { put(chance(0.5) ? "for" : "do"); body(depth + 1); put(chance(0.5) ? "next" : "loop") }
        else if (k == 15 && depth < 3) { put("case"); body(depth + 1); put("=>"); body(depth + 1); put(";;"); if (chance(0.5)) put("else>"); body(depth + 1); put("end") }
        else if (k == 16) comment(0)
        else if (k == 17 && chance(0.03)) put(chance(0.5) ? "then" : "end")   # unbalanced
        else put(known())
    }
}

function colon(   name) {
    put(":"); name = fresh(); put(name)
    body(0)
    if (last && chance(0.2)) { newline(); return }   # no ";" before the end
    put(";")
    if (chance(0.04)) put("syntax")
}

# One fault of the kind that each part reports.
function fault(   k) {
    k = pick(14)
    if (k == 0) put("undefined-word")
    else if (k == 1) put("drop")             # no stack values: underflow or syntax error
    else if (k == 2) { put("0"); put("0"); put("!") }                 # outside the image
    else if (k == 3) { put("30000"); put("allot"); put("1"); put("allot") }   # image full
    else if (k == 4) { for (i = 0; i < 34; i++) put(1) }            # stack overflow
    else if (k == 5) { newline(); put(sprintf("%064d", 7)) }        # a whole line
    else if (k == 6) { put("escape"); put("if") }                   # outside a definition
    else if (k == 7) put("a\tb")
    else if (k == 8) { put("here"); put(">link"); put("here"); put("!") }
    else if (k == 9) { put("VAR"); put("x") }
    else if (k == 10) { put("'"); put(known()); put(">link"); put("'"); put(known()); put(">link"); put("!") }
    else if (k == 11) { put("syntax") }
    else if (k == 12) { put("h"); put(",") }
    else if (last) { put("("); put("open") }   # EOF in comment
}

function top(   k) {
    k = pick(24)
    if (k < 3) colon()
    else if (k < 5) code_word()
    else if (k == 5) { put(number()); put("var"); put(data[++datas] = fresh()) }
    else if (k == 6) { put(number()); put("const"); put(data[++datas] = fresh()) }
    else if (k == 7) { put(pick(20)); put("allot") }
    else if (k == 8) { put(number()); put(chance(0.5) ? "," : "c,") }
    else if (k == 9) { put(number()); put("here"); put("!") }
    else if (k == 10) { put("7"); put("here"); put("!") ; put("0"); put(",") }
    else if (k == 11) { put("'"); put(known()); put("alias"); put(fresh()) }
    else if (k == 12) { put("defer"); put(fresh()); put("'"); put(known()); put("is"); put(names[count]) }
    else if (k == 13) { put("hex"); put(hexnum()); put(",") }
    else if (k == 14) { put("'"); put(known()); put(">link"); put(",") }
    else if (k == 15) { put("h"); put(",") }
    else if (k == 16) comment(1)
    else if (k == 17 && datas > 0) { put(data[1 + pick(datas)]); put(",") }
    else if (k == 18) newline()
    else if (k == 19 && chance(0.3)) fault()
    else colon()
}

BEGIN {
    srand(seed)
    if (chance(0.9)) prelude()
    for (n = 5 + pick(40); n > 0; n--) { last = n == 1; top() }
    # A last line without LF is no line of the disk's text.
    if (col > 0 && chance(0.9)) newline()
    else if (col > 0) printf "%s", line
}
