# tamsel_bench(<name> SOURCES ... [LIBS ...]): one Google Benchmark program, bench_<name>,
# placed in <build>/bench. Every benchmark is declared in bench/CMakeLists.txt, beside its
# sources. Does nothing when benchmarks are off, or when a library it uses is not part
# of this build (its component is switched off).
# Every benchmark is one file of its own, most of whose compile time went to parsing the
# Google Benchmark header and the standard headers that nearly all of them include: those
# are precompiled once and reused by every benchmark program.
if(TAMSEL_BUILD_BENCH AND NOT TARGET tamsel_bench_pch)
  add_library(tamsel_bench_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/bench_pch.cpp)
  target_link_libraries(tamsel_bench_pch PUBLIC benchmark::benchmark)
  # SDL's flags define _REENTRANT; a precompiled header is only used where the macros it
  # saw are the same, so every benchmark defines it.
  target_compile_definitions(tamsel_bench_pch PUBLIC _REENTRANT)
  target_precompile_headers(tamsel_bench_pch PRIVATE <benchmark/benchmark.h> <array> <chrono> <condition_variable>
    <functional> <iomanip> <memory> <mutex> <optional> <span> <sstream> <thread> <unordered_map>)
endif()

function(tamsel_bench name)
  if(NOT TAMSEL_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  foreach(lib IN LISTS B_LIBS)
    if(NOT lib MATCHES "::" AND NOT TARGET ${lib})
      message(STATUS "bench_${name} is left out: ${lib} is not part of this build")
      return()
    endif()
  endforeach()
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(bench_${name} PRIVATE _REENTRANT)
  target_precompile_headers(bench_${name} REUSE_FROM tamsel_bench_pch)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    UNITY_BUILD OFF)
endfunction()
