# gdb commands that name the words of a tavcmp image, read from the map
# that "tavcmp -m MAP" writes: one line per header laid,
#
#   HEADER CODE KIND FLAGS BYTES NAME
#
# HEADER and CODE in hexadecimal, BYTES in decimal, NAME the rest of the
# line after the fifth blank; lines that begin with "#" are comments.
#
#   tav-map FILE       reads the map (debug.sh does this first)
#   tav-break NAME     a breakpoint at the code address of the word NAME
#   tav-where          the word that the processor is in, the word that SI
#                      (the threaded-code pointer) points into, and the
#                      word that each return-stack cell, from BP up,
#                      points into
#   tav-stack          the data stack, from the bottom cell to the top
#
# The stacks' bottoms are the convenience variables $tav_s0 (data stack,
# SP) and $tav_r0 (return stack, BP): 0xF000 and 0xFC00 in the example
# system; set them for a kernel of your own. The segment registers are 0,
# so an offset is a linear address.

import gdb

STACK_CELLS_SHOWN = 64      # a stack pointer gone astray still prints little


class Word:
    def __init__(self, header, code, kind, size, name):
        self.header, self.code, self.kind, self.size, self.name = header, code, kind, size, name


words = []      # in the order laid, so in address order


def parse_map(text):
    """The words of a map's text; raises ValueError naming a bad line."""
    found = []
    for number, line in enumerate(text.split("\n"), 1):
        if line == "" or line.startswith("#"):
            continue
        fields = line.split(" ", 5)
        if len(fields) != 6:
            raise ValueError("line %d has fewer than six fields" % number)
        header, code, kind, _flags, size, name = fields
        found.append(Word(int(header, 16), int(code, 16), kind, int(size), name))
    return found


def word_at(address):
    """The word whose bytes hold the address, or None outside the image."""
    for word in words:
        if word.header <= address < word.header + word.size:
            return word
    return None


def named(address):
    word = word_at(address)
    if word is None:
        return "0x%04X (not in the image)" % address
    offset = address - word.code
    if offset < 0:
        return "0x%04X in the header of %s" % (address, word.name)
    return "0x%04X %s (+%d)" % (address, word.name, offset)


def register(name):
    return int(gdb.parse_and_eval("$" + name)) & 0xFFFF


def bottom(variable, default):
    value = gdb.convenience_variable(variable)
    return default if value is None else int(value) & 0xFFFF


def cells(start, end):
    """The cells from start up to end, at most STACK_CELLS_SHOWN of them."""
    count = max(0, min((end - start) // 2, STACK_CELLS_SHOWN))
    data = bytes(gdb.selected_inferior().read_memory(start, 2 * count)) if count else b""
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def need_map():
    if not words:
        raise gdb.GdbError("no map read: tav-map FILE first")


class TavMap(gdb.Command):
    """tav-map FILE: reads the words of the image from a tavcmp map."""

    def __init__(self):
        super().__init__("tav-map", gdb.COMMAND_USER, gdb.COMPLETE_FILENAME)

    def invoke(self, argument, from_tty):
        global words
        args = gdb.string_to_argv(argument)
        if len(args) != 1:
            raise gdb.GdbError("usage: tav-map FILE")
        try:
            with open(args[0], encoding="latin-1", newline="\n") as f:
                words = parse_map(f.read())
        except (OSError, ValueError) as e:
            raise gdb.GdbError("tav-map: %s: %s" % (args[0], e))
        print("tav-map: %d words" % len(words))


class TavBreak(gdb.Command):
    """tav-break NAME: a breakpoint at the code address of the word NAME
(the newest word of that name, as the target finds it)."""

    def __init__(self):
        super().__init__("tav-break", gdb.COMMAND_BREAKPOINTS)

    def invoke(self, argument, from_tty):
        need_map()
        name = argument.strip(" ")
        matches = [word for word in words if word.name == name]
        if not matches:
            raise gdb.GdbError("tav-break: no word named %s" % name)
        word = matches[-1]
        gdb.Breakpoint("*0x%X" % word.code)
        print("tav-break: %s at 0x%04X" % (name, word.code))


class TavWhere(gdb.Command):
    """tav-where: the word being run, the word SI points into, and the word
that each return-stack cell points into, the top (at BP) first."""

    def __init__(self):
        super().__init__("tav-where", gdb.COMMAND_STACK)

    def invoke(self, argument, from_tty):
        need_map()
        print("pc %s" % named(register("pc")))
        print("si %s" % named(register("si")))
        bp, r0 = register("bp"), bottom("tav_r0", 0xFC00)
        rstack = cells(bp, r0)
        if not rstack:
            print("the return stack is empty")
        for i, cell in enumerate(rstack):
            print("r%-2d %s" % (i, named(cell)))


class TavStack(gdb.Command):
    """tav-stack: the depth of the data stack and its cells, the bottom
first, in signed decimal and in hexadecimal."""

    def __init__(self):
        super().__init__("tav-stack", gdb.COMMAND_DATA)

    def invoke(self, argument, from_tty):
        sp, s0 = register("sp"), bottom("tav_s0", 0xF000)
        if sp > s0:
            print("<%d> (the stack pointer 0x%04X is past the bottom 0x%04X)"
                  % ((s0 - sp) // 2, sp, s0))
            return
        stack = list(reversed(cells(sp, s0)))
        signed = [c - 0x10000 if c & 0x8000 else c for c in stack]
        line = "<%d>" % ((s0 - sp) // 2)
        if stack:
            line += " " + " ".join("%d" % v for v in signed)
            line += "  (hex " + " ".join("%04X" % c for c in stack) + ")"
        if len(stack) < (s0 - sp) // 2:
            line += "  the top %d cells only" % len(stack)
        print(line)


TavMap()
TavBreak()
TavWhere()
TavStack()
