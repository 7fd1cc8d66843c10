# cmake -DINPUT=<module.spv> -DOUTPUT=<header> -DNAME=<array name> -P spirv_header.cmake
# Writes a SPIR-V module as a C++ array of its 32-bit words.
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])" "0x\\4\\3\\2\\1u,"
  words "${content}")
string(REGEX REPLACE "((0x[0-9a-f]+u,){8})" "\\1\n" words "${words}")
file(WRITE ${OUTPUT} "#pragma once\n#include <cstdint>\nconst uint32_t ${NAME}[] = {\n${words}\n};\n")
