#!/usr/bin/env python3
"""Regenerates the decoder sweep: a file of MIPS words covering every slot of the
primary, SPECIAL, REGIMM, COP0, COP1 and COP2 tables with random fields, and the
reference disassembly of those words by binutils' objdump.

    python3 make_decoder_sweep.py [objdump]

Writes decoder_sweep.bin (big-endian words, loaded at 0x80000000) and
decoder_sweep.txt (objdump's lines for them) next to this script. The words depend
only on the fixed seed, so rerunning with another binutils version shows in the
listing's diff what that version reads differently.
"""
import os
import random
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BASE = 0x80000000
PER_SLOT = 20
OBJDUMP = sys.argv[1] if len(sys.argv) > 1 else "mips-linux-gnu-objdump"

rng = random.Random(0x4300)
FIELDS = ((21, 0x1F), (16, 0x1F), (11, 0x1F), (6, 0x1F), (0, 0x3F))  # rs, rt, rd, sa, funct


def fill(fixed, fixed_mask):
    """A word with the given fixed bits and random others. Each field outside the
    fixed bits is cleared half of the time, so that encodings whose unused
    fields must be zero turn up often without this script knowing the formats."""
    word = rng.getrandbits(32)
    for shift, width in FIELDS:
        field = width << shift
        if field & fixed_mask == 0 and rng.random() < 0.5:
            word &= ~field
    return (word & ~fixed_mask) | (fixed & fixed_mask)


def slot(fixed, fixed_mask, out):
    for _ in range(PER_SLOT):
        out.append(fill(fixed, fixed_mask))


OP = 0x3F << 26
RS = 0x1F << 21
RT = 0x1F << 16
FUNCT = 0x3F

words = [0x00000000, 0x10000000, 0x03E00008]
for op in range(64):
    slot(op << 26, OP, words)
for funct in range(64):
    slot(funct, OP | FUNCT, words)
for rt in range(32):
    slot((1 << 26) | (rt << 16), OP | RT, words)
for cop in (16, 17, 18):
    for rs in range(32):
        slot((cop << 26) | (rs << 21), OP | RS, words)
    for rt in range(32):  # branch on coprocessor condition
        slot((cop << 26) | (8 << 21) | (rt << 16), OP | RS | RT, words)
for funct in range(64):  # COP0 operations
    slot((16 << 26) | (16 << 21) | funct, OP | RS | FUNCT, words)
for fmt in range(16, 32):  # COP1 operations of every format
    for funct in range(64):
        slot((17 << 26) | (fmt << 21) | funct, OP | RS | FUNCT, words)

with open(os.path.join(HERE, "decoder_sweep.bin"), "wb") as f:
    f.write(b"".join(struct.pack(">I", w) for w in words))

listing = subprocess.run(
    [OBJDUMP, "-D", "-b", "binary", "-m", "mips:4300", "-EB", "-M", "no-aliases",
     "--adjust-vma=0x%X" % BASE, os.path.join(HERE, "decoder_sweep.bin")],
    check=True, capture_output=True, text=True).stdout

lines = [l for l in listing.splitlines() if l.startswith("    8") and ":\t" in l]
if len(lines) != len(words):
    sys.exit("objdump listed %d lines for %d words" % (len(lines), len(words)))
with open(os.path.join(HERE, "decoder_sweep.txt"), "w") as f:
    f.write("# %s -D -b binary -m mips:4300 -EB -M no-aliases --adjust-vma=0x%X\n" % (os.path.basename(OBJDUMP), BASE))
    for l in lines:
        f.write(l.strip() + "\n")
print("%d words" % len(words))
