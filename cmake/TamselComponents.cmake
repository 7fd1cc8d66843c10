# tamsel_component(<folder> [NEEDS <folder>...]) declares one component folder of the
# build; tamsel_add_components() then adds the chosen ones in the order declared.
#
# A component is built when its option TAMSEL_WITH_<FOLDER> is on (folder as a C
# identifier in capitals: lib/nerith gives TAMSEL_WITH_LIB_NERITH), when it lies in
# TAMSEL_COMPONENTS or is needed by one that does (an empty TAMSEL_COMPONENTS chooses
# all), and when every component it needs is built. Tests, benchmarks and the program
# follow TAMSEL_BUILD_TESTS, TAMSEL_BUILD_BENCH and TAMSEL_BUILD_PROGRAM: components
# under tests/ are test helpers, left out (and not needed by anyone) without tests.
set_property(GLOBAL PROPERTY TAMSEL_DECLARED_COMPONENTS "")

# Unity builds: the sources of one target are compiled a few at a time as one translation
# unit, so that the headers they share (GoogleTest, the JSON library, our own) and the
# templates they instantiate are compiled once per batch instead of once per file. Every
# target of a component is a unity build except the game's translated code (game/): its
# files are light, and many of them name their file-local constants alike. Test
# programs, the game's included, are unity builds (tamsel_test sets it); benchmarks are
# one file each. File-local names must therefore be unique within a target. The option
# TAMSEL_UNITY_BUILD and the batch size are in TamselOptions.cmake.

function(tamsel_component_option_name folder out)
  string(MAKE_C_IDENTIFIER "${folder}" id)
  string(TOUPPER "${id}" id)
  set(${out} TAMSEL_WITH_${id} PARENT_SCOPE)
endfunction()

function(tamsel_component folder)
  cmake_parse_arguments(C "" "" "NEEDS" ${ARGN})
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
    message(FATAL_ERROR "Component ${folder} has no CMakeLists.txt")
  endif()
  foreach(need IN LISTS C_NEEDS)
    get_property(declared GLOBAL PROPERTY TAMSEL_DECLARED_COMPONENTS)
    if(NOT need IN_LIST declared)
      message(FATAL_ERROR "Component ${folder} needs ${need}, which is not declared above it")
    endif()
  endforeach()
  tamsel_component_option_name(${folder} option_name)
  option(${option_name} "Build the component ${folder}" ON)
  set_property(GLOBAL APPEND PROPERTY TAMSEL_DECLARED_COMPONENTS ${folder})
  set_property(GLOBAL PROPERTY TAMSEL_NEEDS_${option_name} "${C_NEEDS}")
endfunction()

function(tamsel_add_components)
  get_property(declared GLOBAL PROPERTY TAMSEL_DECLARED_COMPONENTS)
  foreach(folder IN LISTS TAMSEL_COMPONENTS)
    if(NOT folder IN_LIST declared)
      message(FATAL_ERROR "TAMSEL_COMPONENTS names ${folder}, which is not a component")
    endif()
  endforeach()

  # The wanted set: everything, or the listed folders and what they need, walked from
  # the last component up so that needs are seen after those who need them.
  if(TAMSEL_COMPONENTS)
    set(wanted ${TAMSEL_COMPONENTS})
    if(TAMSEL_BUILD_TESTS)
      list(APPEND wanted tests/support)  # every test may use the core test helpers
    endif()
    set(reversed ${declared})
    list(REVERSE reversed)
    foreach(folder IN LISTS reversed)
      if(folder IN_LIST wanted)
        tamsel_component_option_name(${folder} option_name)
        get_property(needs GLOBAL PROPERTY TAMSEL_NEEDS_${option_name})
        list(APPEND wanted ${needs})
      endif()
    endforeach()
  else()
    set(wanted ${declared})
  endif()

  set(built)
  foreach(folder IN LISTS declared)
    tamsel_component_option_name(${folder} option_name)
    if(NOT folder IN_LIST wanted OR NOT ${option_name})
      continue()
    endif()
    if((folder MATCHES "^tests/" AND NOT TAMSEL_BUILD_TESTS)
        OR (folder STREQUAL "bench" AND NOT TAMSEL_BUILD_BENCH)
        OR (folder STREQUAL "src/main" AND NOT TAMSEL_BUILD_PROGRAM))
      continue()
    endif()
    get_property(needs GLOBAL PROPERTY TAMSEL_NEEDS_${option_name})
    set(missing)
    foreach(need IN LISTS needs)
      if(need MATCHES "^tests/" AND NOT TAMSEL_BUILD_TESTS)
        continue()
      endif()
      if(NOT need IN_LIST built)
        list(APPEND missing ${need})
      endif()
    endforeach()
    if(missing)
      message(STATUS "${folder} is left out: it needs ${missing}, which is switched off")
      continue()
    endif()
    # Read by every target the folder (and its subfolders) creates.
    if(folder STREQUAL "game" OR folder MATCHES "^game/")
      set(CMAKE_UNITY_BUILD OFF)
    else()
      set(CMAKE_UNITY_BUILD ${TAMSEL_UNITY_BUILD})
    endif()
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TAMSEL_UNITY_BUILD_BATCH_SIZE})
    add_subdirectory(${folder})
    list(APPEND built ${folder})
  endforeach()
  set_property(GLOBAL PROPERTY TAMSEL_BUILT_COMPONENTS "${built}")
endfunction()
