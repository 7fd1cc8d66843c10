# tamsel_test(<name> SOURCES ... [LIBS ...] [LABEL unit|gpu|window [threads] [vulkan_device]]
#             [TIMEOUT <seconds>])
#
# One GoogleTest executable per call, registered with ctest under its label
# (unit, gpu or window; add "threads" to run it under ThreadSanitizer too, and
# "vulkan_device" when such a test creates a Vulkan device: see below). A test links
# only the libraries it names; the test helpers are tamsel_test_support (memory image,
# call helper, exit checks), tamsel_test_rom (synthetic cartridge images) and, for game
# code, tamsel_game_testing.
#
# Every test program reuses one precompiled GoogleTest/GoogleMock header of its build
# tree: parsing those headers was most of the cost of compiling a test file.
# TAMSEL_TEST_LABELS leaves the test programs of other labels out of the build and the
# run (CI's normal tree builds only the GPU and window tests and the unit tests labelled
# "optimised"; every unit test runs in the AddressSanitizer tree).
#
# The unit tests of the folders whose results depend on how the compiler generates code
# (the translator and the live generator, mods, game code, the renderer's CPU side, the
# audio microcode) are also labelled "optimised": CI runs them in the normal tree too,
# where the code under test has the program's own flags.
set(TAMSEL_OPTIMISED_TEST_FOLDERS game rsp lib/Tessaro/N64Vantor lib/Tessaro/libvantor/src/mods
  lib/Tessaro/libvantor/src/runtime lib/Kova)
# No single test may take more than TAMSEL_TEST_TIMEOUT seconds (a minute on a 2-core
# machine; sanitizer builds, which run several times slower, get four). The limit guards
# against a hang, with room for a machine that other work loads: GPU and window programs,
# whose software driver and program starts slow down most there, get three times as long,
# and a test that needs longer still names its own TIMEOUT.
if(TAMSEL_SANITIZE)
  set(TAMSEL_TEST_TIMEOUT 240 CACHE STRING "Longest time one test program may run, in seconds")
else()
  set(TAMSEL_TEST_TIMEOUT 60 CACHE STRING "Longest time one test program may run, in seconds")
endif()

# The test programs' own code is compiled without optimisation: that halves the cost of
# compiling a test file (GoogleTest's macros and the JSON library's templates), while the
# libraries under test keep the flags of their build type.
set(TAMSEL_TEST_CODE_FLAGS -O0)
# Under AddressSanitizer the undefined-behaviour checks stay on in test code except for
# the null and alignment checks on every pointer use, which cost a fifth of the time of
# compiling a test file at -O0: in test code a null use is caught by AddressSanitizer as
# a fault, and the libraries under test keep both checks.
if(TAMSEL_SANITIZE STREQUAL "address")
  list(APPEND TAMSEL_TEST_CODE_FLAGS -fno-sanitize=null,alignment)
endif()

# The software Vulkan driver's rasterising threads in each GPU or window test program.
set(TAMSEL_TEST_DRIVER_THREADS 2 CACHE STRING
  "Threads of the software Vulkan driver in each GPU or window test program")

if(TAMSEL_BUILD_TESTS AND NOT TARGET tamsel_test_pch)
  add_library(tamsel_test_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
  target_link_libraries(tamsel_test_pch PUBLIC GTest::gmock GTest::gtest)
  # SDL's flags define _REENTRANT; a precompiled header is only used where the macros
  # it saw are the same, so every test defines it.
  target_compile_definitions(tamsel_test_pch PUBLIC _REENTRANT)
  target_compile_options(tamsel_test_pch PRIVATE ${TAMSEL_TEST_CODE_FLAGS})
  target_precompile_headers(tamsel_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endif()

# One connection to the X server held for the life of every window test program (see
# tests/support/src/x_server_hold.cpp).
if(TAMSEL_BUILD_TESTS AND NOT TARGET tamsel_test_x_server_hold)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TAMSEL_XCB REQUIRED IMPORTED_TARGET xcb)
  add_library(tamsel_test_x_server_hold OBJECT EXCLUDE_FROM_ALL
    ${CMAKE_CURRENT_LIST_DIR}/../tests/support/src/x_server_hold.cpp)
  target_link_libraries(tamsel_test_x_server_hold PUBLIC PkgConfig::TAMSEL_XCB)
endif()

function(tamsel_test name)
  if(NOT TAMSEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABEL" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(optimised IN LISTS TAMSEL_OPTIMISED_TEST_FOLDERS)
    if("unit" IN_LIST T_LABEL AND (folder STREQUAL optimised OR folder MATCHES "^${optimised}/"))
      list(APPEND T_LABEL optimised)
      break()
    endif()
  endforeach()
  set(wanted TRUE)
  if(TAMSEL_TEST_LABELS)
    set(wanted FALSE)
    foreach(label IN LISTS T_LABEL)
      if(label IN_LIST TAMSEL_TEST_LABELS)
        set(wanted TRUE)
      endif()
    endforeach()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(NOT wanted)
    # Still defined, so that its folder's further settings for it apply, but neither
    # built by default nor run.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  # The header-only test helpers (test_support/files.h, whole files read back) for every test.
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/support/include)
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  target_precompile_headers(${name} REUSE_FROM tamsel_test_pch)
  target_compile_options(${name} PRIVATE ${TAMSEL_TEST_CODE_FLAGS})
  # Unity build in every folder, game/ included (see TamselComponents.cmake).
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${TAMSEL_UNITY_BUILD}
    UNITY_BUILD_BATCH_SIZE ${TAMSEL_UNITY_BUILD_BATCH_SIZE})
  # With the standard headers precompiled, GCC 12 no longer recognises its own library's
  # std::string copies as system-header code and reports them as out-of-bounds accesses
  # (a known false positive). Test programs only: the libraries keep these checks, and
  # the sanitizer builds check the tests' real accesses.
  target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
  if(NOT wanted)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${TAMSEL_TEST_TIMEOUT})
    if("gpu" IN_LIST T_LABEL OR "window" IN_LIST T_LABEL)
      math(EXPR T_TIMEOUT "3 * ${TAMSEL_TEST_TIMEOUT}")
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} TIMEOUT ${T_TIMEOUT})
  # GPU and window tests draw with the software Vulkan driver (lavapipe), which starts as
  # many rasterising threads as the machine has cores in every program that creates a
  # device. With ctest running a program per core that oversubscribes the machine many
  # times over, and on a machine that other work already loads, tests slow down until they
  # time out. Each such program gets TAMSEL_TEST_DRIVER_THREADS of them (the program the
  # shell's run tests start inherits it) and counts for as many processors in ctest's -j.
  if("gpu" IN_LIST T_LABEL OR "window" IN_LIST T_LABEL)
    set_tests_properties(${name} PROPERTIES PROCESSORS ${TAMSEL_TEST_DRIVER_THREADS}
      ENVIRONMENT_MODIFICATION "LP_NUM_THREADS=set:${TAMSEL_TEST_DRIVER_THREADS}")
  endif()
  # Under ThreadSanitizer a test that creates a Vulkan device reads the driver's
  # suppressions (see the file for what they hide); every other test is checked in full.
  # A TSAN_OPTIONS given from outside is kept: the suppressions are appended to it.
  if(TAMSEL_SANITIZE STREQUAL "thread" AND "vulkan_device" IN_LIST T_LABEL)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=string_append: suppressions=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/tsan-suppressions.txt")
  endif()
  # Window tests share one virtual X server: run alone, so that no other test's window
  # lies over the one whose contents a test reads back.
  if("window" IN_LIST T_LABEL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    target_link_libraries(${name} PRIVATE tamsel_test_x_server_hold)
  endif()
endfunction()
