# Writes one text file for tavfs that takes exactly `blocks` blocks: lines of
# Forth-style source of 0 to 64 characters, each ended by LF, as many as
# fill blocks - 1 blocks of 15 lines and part of one more. `seed` makes each
# file different and every run the same.
#
#   awk -v blocks=N -v seed=S -v title=NAME -f text.awk > NAME

BEGIN {
    vocab_count = split(": ; if then else begin until again while repeat do loop for " \
          "next dup drop swap over @ ! c@ c! + - * and or 0= = < emit " \
          "type cr key block load buffer here allot , c, var const " \
          "cursor row col line screen disk track sector token word name " \
          "count index limit base status flag mode table entry ( \\", vocab, " ")

    # The last block holds 1 to 15 lines, so the file needs exactly
    # `blocks` blocks.
    lines = 15 * (blocks - 1) + rnd(15) + 1
    print "\\ " title ": generated text for the tavfs benchmark"
    for (n = 2; n <= lines; n++) print text_line()
}

function rnd(n) {
    seed = (seed * 16807) % 2147483647
    return seed % n
}

# One line of up to 64 characters: mostly words, sometimes an empty line,
# now and then a number.
function text_line(   s, w, width) {
    if (rnd(8) == 0) return ""
    width = rnd(60) + 5
    s = ""
    for (;;) {
        w = rnd(6) == 0 ? rnd(2000) "" : vocab[rnd(vocab_count) + 1]
        if (length(s) + 1 + length(w) > width) break
        s = s == "" ? w : s " " w
    }
    return s == "" ? "\\" : s
}
