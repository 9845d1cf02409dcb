# Writes a tavcmp source made of a fixed prelude (the run-time words and the
# primitives), `units` modules of a few dozen definitions each, a table of
# `pad` bytes, and an epilogue that lays nothing. gen-source chooses units
# and pad so that the image comes to 16384 bytes.
#
#   awk -v units=K -v pad=R -f source.awk
#
# Every construct of the source language appears in every module, so each is
# compiled hundreds of times. Names are made of a module's noun and a verb
# (cursor-read, disk-flush, ?key ...), and bodies refer to words all over
# the dictionary, half of them to the primitives at its far end, as real
# code does. The random numbers come from a fixed seed, so the output is
# the same on every machine and with every awk.

BEGIN {
    seed = 20261222
    noun_count = split("cursor screen line row col attr key disk track sector block " \
          "buffer token word name dict stack heap list node link head " \
          "tail count index limit base port timer tick vector page file " \
          "text char digit number string field record queue slot entry " \
          "table menu window frame border color palette sound tone beep " \
          "clock date hour minute mouse button event handler signal error " \
          "status flag mode state level depth width height offset address " \
          "segment pointer cell byte bit mask shift carry sum total result " \
          "value input output device drive cylinder boot loader kernel task " \
          "lock delay retry message prompt echo history command parser " \
          "scanner vocab context order search marker fence", nouns, " ")
    verb_count = split("read write fetch store find scan skip emit init clear fill move " \
          "copy flush load save open close show print parse check test set " \
          "get reset step wait push pop add sub compare match lookup insert " \
          "delete append update refresh draw erase scroll home mark enable " \
          "disable start stop run halt resume select toggle", verbs, " ")
    talk_count = split("the of a to and is in for block line next word buffer disk " \
          "error ready done empty full not found ok bad key name", talk, " ")

    last_word = "boot"   # the newest word when there are no modules
    prelude()
    for (u = 1; u <= units; u++) module(u)
    padding(pad)
    epilogue()
}

# ---- Random choices ------------------------------------------------------

# A Park-Miller step: the products stay below 2^53, so every awk computes
# them exactly.
function rnd(n) {
    seed = (seed * 16807) % 2147483647
    return seed % n
}

function number() { return rnd(1000) }

function hex4(v,   digits, s, i) {
    digits = "0123456789ABCDEF"
    s = ""
    for (i = 0; i < 4; i++) {
        s = substr(digits, v % 16 + 1, 1) s
        v = int(v / 16)
    }
    return s
}

function phrase(n,   s, i) {
    s = talk[rnd(talk_count) + 1]
    for (i = 1; i < n; i++) s = s " " talk[rnd(talk_count) + 1]
    return s
}

# ---- The dictionary that bodies refer to ---------------------------------

# Primitives and module words are kept apart so that half the references go
# to the oldest words, the longest walks of a newest-first look-up.
function primitive(name) { prims[++prim_count] = name }
function callable(name) { words[++word_count] = name }

function ref() {
    if (word_count == 0 || rnd(2) == 0) return prims[rnd(prim_count) + 1]
    return words[rnd(word_count) + 1]
}

function refs(n,   s, i) {
    s = ref()
    for (i = 1; i < n; i++) s = s " " ref()
    return s
}

# ---- Prelude -------------------------------------------------------------

# A code word with n instructions from the table below, each with its
# mnemonic in a comment, and a "next," in the middle of some.
function code_word(name, n, effect,   i, k) {
    printf ":h %s%s\n", name, effect == "" ? "" : "   \\ " effect
    for (i = 1; i <= n; i++) {
        k = rnd(insn_count) + 1
        printf "   %-12s\\ %s\n", insn_bytes[k], insn_text[k]
        if (i == 2 && n > 3 && rnd(3) == 0) print "   next,"
    }
    print "   next;"
}

function insn(bytes, text) {
    insn_count++
    insn_bytes[insn_count] = bytes
    insn_text[insn_count] = text
}

function prelude(   i, n, list) {
    insn("58", "pop ax");            insn("5B", "pop bx")
    insn("50", "push ax");           insn("53", "push bx")
    insn("01 D8", "add ax, bx");     insn("29 D8", "sub ax, bx")
    insn("8B 07", "mov ax, [bx]");   insn("89 07", "mov [bx], ax")
    insn("FF 37", "push word [bx]"); insn("AD", "lodsw")
    insn("31 C0", "xor ax, ax");     insn("48", "dec ax")
    insn("40", "inc ax");            insn("83 ED 02", "sub bp, 2")
    insn("83 C5 02", "add bp, 2");   insn("89 76 00", "mov [bp+0], si")
    insn("8B 76 00", "mov si, [bp+0]"); insn("E6 E9", "out 0xE9, al")
    insn("CD 10", "int 0x10");       insn("F7 E3", "mul bx")

    print "\\ A generated source that fills the whole 16384-byte image of tavcmp"
    print "\\ with every construct of the source language. Written by"
    print "\\ bench/gen-source; do not edit."
    print ""
    print "\\ ---- Run-time words ---------------------------------------------"
    print ""
    code_word("boot", 4, "the entry point")
    code_word("(:)", 5, "( body -- )  enters a colon word")
    code_word("exit", 3, "returns from a colon word")
    code_word("(lit)", 2, "( -- v )  the cell after it")
    print ":h (var)  next;          \\ the call has pushed the cell's address"
    code_word("(const)", 2, "( a -- v )")
    code_word("(bf)", 4, "( f -- )  branches when f is 0")
    code_word("(br)", 2, "branches to the cell after it")
    code_word(">r", 4, "( v -- )  R: ( -- v )")
    code_word("r>", 3, "( -- v )  R: ( v -- )")
    code_word("r@", 2, "( -- v )  R: ( v -- v )")
    code_word("(next)", 6, "( -- f )  counts the loop down")
    code_word("(do)", 5, "( limit start -- )")
    code_word("(loop)", 7, "( -- f )  true at the limit")
    code_word(",", 4, "( v -- )  lays a cell at run time")
    code_word("(.\")", 6, "types the counted text after it")
    code_word("(s\")", 5, "( -- a n )  the counted text after it")
    code_word("(abort\")", 7, "( f -- )  types the text and stops when f")
    print ""
    print "\\ ---- Primitives -------------------------------------------------"
    print ""
    n = split("dup drop swap over rot nip ?dup + - * u/mod and or xor 0= = " \
              "u< < @ ! c@ c! +! same execute emit key bye (e9) (tty) " \
              "(block) 1+ 1- 2dup 2drop negate count type cr space", list, " ")
    for (i = 1; i <= n; i++) {
        code_word(list[i], rnd(5) + 1, "")
        primitive(list[i])
    }
    print "' r@ alias i            \\ the index of the innermost do loop"
    primitive("i")
    print ""
    print "0 var h                 \\ the dictionary pointer, set at the end"
    print "0 var last              \\ the newest header, likewise"
    print "hex C000 const buffer   ( the block buffer )"
    print "1024 const b/buf"
    print "hex FFFF const true"
    print "007 const bell          \\d leading zeros are still a number"
    primitive("h"); primitive("last"); primitive("buffer"); primitive("b/buf")
    primitive("true")
}

# ---- One module ----------------------------------------------------------

# The body templates, one per kind of construct the colon compiler knows; a
# module has one definition for each, with a verb of its own.
function body(k, m) {
    if (k == 1) return refs(2) " if " refs(2) " else " refs(1) " then"
    if (k == 2) return "begin " refs(2) " while " refs(2) " repeat"
    if (k == 3) return "begin " refs(2) " 0= until"
    if (k == 4) return "begin " refs(1) " ?dup if exit then " refs(1) " again"
    if (k == 5) return number() " for " refs(2) " next"
    if (k == 6) return number() " 0 do i " refs(1) " loop"
    if (k == 7) return "case " refs(1) " => " refs(2) " ;; " refs(1) " => " \
                       refs(1) " ;; else> " refs(1) " end"
    if (k == 8) return "['] " ref() " execute  compile " ref() \
                       "  [char] " substr(m, 1, 2) " " ref()
    if (k == 9) return "[hex] " hex4(rnd(65536)) " [hex] -1 " ref() \
                       " ." "\" " phrase(3) "\" cr"
    if (k == 10) return "s\" " phrase(2) "\" type " ref() " 0= abort\" " \
                        phrase(2) "\""
    if (k == 11) return refs(1) " ( inline comment ) " number() " " refs(1) \
                        " \\ to the end of the line\n   " refs(2)
    # Nested structures of several kinds in one body.
    return refs(1) " if begin " refs(1) " while " number() " for " refs(1) \
           " next repeat else case " refs(1) " => " refs(1) " ;; end then"
}

function verb(used,   v) {
    do v = verbs[rnd(verb_count) + 1]; while (v in used)
    used[v] = 1
    return v
}

function module(u,   m, used, k, name, first, second, hook) {
    m = nouns[(u - 1) % noun_count + 1]
    if (u > noun_count) m = m int((u - 1) / noun_count + 1)
    split("", used)
    printf "\n\\ ---- %s %s\n\n", m, substr("-----------------------------" \
           "--------------------------------", 1, 60 - length(m))
    printf "( %s: %s )\n", m, phrase(5)
    code_word(m "@", 3, "( a -- v )")
    code_word(m "!", 3, "( v a -- )")
    callable(m "@"); callable(m "!")
    printf "%d var %s-count\n", number(), m
    printf "hex %s const %s-base\n", hex4(rnd(65536)), m
    printf "%d const %s-size\n", rnd(24) + 4, m
    printf "0 var %s-buf  %s-size allot   \\d a buffer after its cell\n", m, m
    callable(m "-count"); callable(m "-base"); callable(m "-buf")
    printf "here const %s-table  %d , %d , %s-count , h ,  %d c, %d c,\n",
           m, number(), number(), m, rnd(256), rnd(300)
    for (k = 1; k <= 12; k++) {
        name = m "-" verb(used)
        if (k == 1) first = name
        if (k == 2) second = name
        printf ": %s ( -- )\n   %s ;\n", name, body(k, m)
        callable(name)
    }
    printf "' %s alias ?%s\n", first, m
    callable("?" m)
    hook = m "-hook"
    printf "defer %s\n", hook
    printf "' %s is %s\n", second, hook
    callable(hook)
    printf ": [%s] compile (lit) ; syntax\n", m
    printf ": +%s escape [%s] %s ;\n", m, m, refs(2)
    callable("+" m)
    printf "%d %s-count !\n", number(), m
    printf "' %s >link const %s-header\n", first, m
    last_word = m "-header"
}

# ---- The end -------------------------------------------------------------

# pad bytes as a table of cells and, for an odd count, one byte.
function padding(n,   i) {
    if (n <= 0) return
    print ""
    printf "\\ ---- A table of %d bytes up to the end of the image\n", n
    for (i = 1; i * 2 <= n; i++) printf "%d ,%s", number(), i % 10 == 0 ? "\n" : " "
    if (n % 2 == 1) printf "%d c,", rnd(256)
    print ""
}

function epilogue() {
    print ""
    print "\\ ---- The run-time system's pointers -----------------------------"
    print "here h !"
    print "' " last_word " >link last !"
}
