#!/usr/bin/env python3
"""Writes a file's bytes as the body of a C++ array initialiser.

    embed.py INPUT OUTPUT.inc

The output lists the bytes as comma-separated hexadecimal numbers, to be included between
the braces of an array. It is written under a temporary name and renamed.
"""
import os
import sys


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: embed.py INPUT OUTPUT.inc\n")
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if not data:
        sys.stderr.write("embed.py: %s is empty\n" % sys.argv[1])
        return 1
    lines = []
    for i in range(0, len(data), 16):
        lines.append(", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
    temporary = sys.argv[2] + ".tmp"
    with open(temporary, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(temporary, sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
