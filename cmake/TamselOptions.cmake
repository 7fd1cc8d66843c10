# Warnings and flags shared by every target of the project.
add_compile_options(-Wall -Wextra)
# Game memory is read and written through differently typed views of the same bytes.
add_compile_options(-fno-strict-aliasing)
# __FILE__ (in fatal messages) names a source from the source root, "lib/...", not by
# the path of the machine that built it. The compiler cache may hand the compiler paths
# relative to the build folder instead of absolute ones: both forms are mapped.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
file(RELATIVE_PATH TAMSEL_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
if(TAMSEL_SOURCE_FROM_BUILD)
  add_compile_options(-fmacro-prefix-map=${TAMSEL_SOURCE_FROM_BUILD}/=)
endif()

if(TAMSEL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(TAMSEL_SANITIZE STREQUAL "thread")
  # The lock-free queue library orders its accesses with standalone fences, which the
  # thread sanitizer does not model; GCC warns about every fence it inlines.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
elseif(NOT TAMSEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown TAMSEL_SANITIZE value '${TAMSEL_SANITIZE}'")
endif()

# Arithmetic of code that computes as the console does: wrapping integer arithmetic and
# floating point evaluated exactly as written.
set(TAMSEL_CONSOLE_ARITHMETIC_FLAGS -fwrapv -ffp-contract=off -fno-fast-math)
function(tamsel_console_arithmetic target)
  target_compile_options(${target} PRIVATE ${TAMSEL_CONSOLE_ARITHMETIC_FLAGS})
endfunction()

# Flags of translated game code, on top of the console's arithmetic:
#  - float arithmetic rounds at run time in the mode the code set (mods' code can change
#    it), never folded or rewritten as if it were always round-to-nearest;
#  - every function at its own 16-byte aligned address, and reached by every call in its
#    own code, so that a mod's replacement or hook (a jump written over the function's
#    first bytes) redirects all of them. Compiled as position-independent code whose
#    exported functions may be interposed (-fsemantic-interposition), the compiler may not
#    inline a game function into another, specialise or split it into clones that callers
#    call instead, assume what its body does (which registers or memory it leaves alone,
#    that it has no effect) or fold it with an identical one. Calls among game functions
#    stay direct calls once linked into the program: only their bodies are kept apart.
set(TAMSEL_GAME_CODE_FLAGS ${TAMSEL_CONSOLE_ARITHMETIC_FLAGS} -frounding-math -falign-functions=16
  -fPIC -fsemantic-interposition -fno-ipa-icf)
function(tamsel_game_code target)
  target_compile_options(${target} PRIVATE ${TAMSEL_GAME_CODE_FLAGS})
  # The kit's precompiled header (game/kit/CMakeLists.txt), once it exists.
  if(TARGET tamsel_game_pch AND NOT target STREQUAL "tamsel_game_pch")
    target_precompile_headers(${target} REUSE_FROM tamsel_game_pch)
  endif()
endfunction()

# Unity builds of libraries and test programs (see TamselComponents.cmake).
option(TAMSEL_UNITY_BUILD "Compile the sources of each library and test program in batches" ON)
set(TAMSEL_UNITY_BUILD_BATCH_SIZE 8 CACHE STRING "Source files per unity translation unit")
# GCC reports a class whose members use a type of an anonymous namespace only when the
# class lies outside the main source file, the ODR hazard of a header. In a unity build
# every source file is included by the batch's file, so the warning would fire on sound
# file-local types (a test fixture and its tests, a private implementation's fields).
if(TAMSEL_UNITY_BUILD)
  add_compile_options(-Wno-subobject-linkage)
endif()

# CI builds hold the warnings at zero.
if(TAMSEL_WERROR)
  add_compile_options(-Werror)
endif()

# Linking with mold where it is installed: a third of the CPU time of the default linker
# for the many test programs. It works in the foreground, so that build timings count it.
find_program(TAMSEL_MOLD mold)
option(TAMSEL_USE_MOLD "Link with mold when it is installed" ON)
if(TAMSEL_USE_MOLD AND TAMSEL_MOLD)
  add_link_options(-fuse-ld=mold LINKER:--no-fork)
endif()
