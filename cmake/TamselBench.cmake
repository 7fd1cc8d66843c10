# tamsel_bench(<name> SOURCES ... [LIBS ...]): one Google Benchmark program, bench_<name>,
# placed in <build>/bench. Every benchmark is declared in bench/CMakeLists.txt, beside its
# sources. Does nothing when benchmarks are off, or when a library it uses is not part
# of this build (its component is switched off).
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
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    UNITY_BUILD OFF)
endfunction()
