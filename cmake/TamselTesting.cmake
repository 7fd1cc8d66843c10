# tamsel_test(<name> SOURCES ... [LIBS ...] [LABEL unit|gpu|window [threads]])
#
# One GoogleTest executable per call, registered with ctest under its label
# (unit, gpu or window; add "threads" to run it under ThreadSanitizer too). A test links
# only the libraries it names; the test helpers are tamsel_test_support (memory image,
# call helper, exit checks), tamsel_test_rom (synthetic cartridge images) and, for game
# code, tamsel_game_testing.
function(tamsel_test name)
  if(NOT TAMSEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABEL" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} TIMEOUT 900)
endfunction()
