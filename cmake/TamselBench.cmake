# tamsel_bench(<name> SOURCES ... [LIBS ...]): one Google Benchmark program, bench_<name>,
# placed in <build>/bench. Libraries declare their benchmarks in their own CMakeLists.txt;
# the sources live in bench/. Does nothing when benchmarks are off.
function(tamsel_bench name)
  if(NOT TAMSEL_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
