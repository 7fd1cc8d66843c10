# python3 spirv_op_names.py <spirv.core.grammar.json> <header>
# Writes the opcode names of the SPIR-V grammar as a table sorted by opcode (the first name
# of a number wins; later aliases are left out).
import json
import sys

with open(sys.argv[1]) as f:
    grammar = json.load(f)
names = {}
for instruction in grammar["instructions"]:
    names.setdefault(instruction["opcode"], instruction["opname"])
with open(sys.argv[2], "w") as out:
    out.write("#pragma once\n// Generated from the SPIR-V grammar.\n#include <cstdint>\n\n")
    out.write("struct SpirvOpName {\n    uint32_t opcode;\n    const char* name;\n};\n\n")
    out.write("constexpr SpirvOpName spirvOpNames[] = {\n")
    for opcode in sorted(names):
        out.write('    {%d, "%s"},\n' % (opcode, names[opcode]))
    out.write("};\n")
