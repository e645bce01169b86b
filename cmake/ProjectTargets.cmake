# Helpers that give every project target the same warnings, standard and test wiring.

function(merrowdale_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(MERROWDALE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Every project library and test executable compiles as a unity build: most of a
# source's compile time is spent parsing <windows.h>, the standard library and
# GoogleTest, so batches of sources share one parse. Names with internal linkage
# (anonymous namespaces, static functions) must therefore be unique within a
# target, or shared from a header.
function(merrowdale_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# A precompiled <windows.h>: on the Windows target it is the costliest header
# to parse (about three seconds of a compiler run), and most sources and every
# separately compiled one include it. It is parsed once per build, in a target
# of its own with the same flags, and the libraries and test executables load
# it from there (REUSE_FROM). Every source of such a target sees <windows.h>
# first, whether it includes it or not. Not in the precompiled header:
# - the standard library and GoogleTest: g++ 12 then reports its own false
#   array-bounds warnings from std::string's inlined copies, which -Werror
#   turns into errors (the system-header exemption is lost through the PCH);
# - the portable targets listed here: <windows.h>'s macros (near, far, ...)
#   break their sources.
option(MERROWDALE_PCH "Precompile <windows.h> for the Windows build" ON)
set(MERROWDALE_PORTABLE_TARGETS scan_core engine engine_tests qhw qhw_tests reading_core reading_core_tests reading_classifiers reading_pipeline text text_pass_tests ocr ocr_files ocr_tests
    reading_classifiers_tests reading_pipeline_tests ink_geometry ink_geometry_tests ink_documents ink_documents_tests ink_items ink_items_tests
    ink_symbols ink_symbols_tests handwriting_styles handwriting_styles_tests)
function(merrowdale_precompiled target)
  if(NOT WIN32 OR NOT MERROWDALE_PCH OR target IN_LIST MERROWDALE_PORTABLE_TARGETS)
    return()
  endif()
  if(NOT TARGET merrowdale_pch)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/merrowdale_pch.cpp CONTENT "")
    add_library(merrowdale_pch OBJECT ${CMAKE_BINARY_DIR}/merrowdale_pch.cpp)
    merrowdale_warnings(merrowdale_pch)
    target_precompile_headers(merrowdale_pch PRIVATE <windows.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM merrowdale_pch)
  # A precompiled header that does not fit the target's flags is silently
  # parsed again; warn so that it shows.
  target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()

# merrowdale_library(NAME SOURCES... [DEPS libs...])
# One static library per src folder; its include root is src/, so code includes
# "foundation/str.h", "engine/core/hooks.h" and so on. The resource numbers
# come from the checkout's root: "resources/resourceids.h".
function(merrowdale_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  merrowdale_warnings(${name})
  merrowdale_unity(${name})
  merrowdale_precompiled(${name})
endfunction()

# merrowdale_test(NAME SOURCES... [DEPS libs...] [SHARDS n])
# One GoogleTest executable, registered with CTest as one test, or as n tests
# (NAME_shard0 ..) that each run a share of its cases, so that a parallel ctest
# spreads a long executable over the cores. On the Windows target CTest runs it
# through the Wine wrapper (CMAKE_CROSSCOMPILING_EMULATOR). DESKTOP: its tests
# show windows and read the pointer, focus, foreground and timers of the one
# Wine desktop the tests share, so it runs alone: neither another window test
# nor the load of the others may move the pointer or delay its timers.
function(merrowdale_test name)
  cmake_parse_arguments(ARG "DESKTOP" "SHARDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  merrowdale_warnings(${name})
  merrowdale_unity(${name})
  merrowdale_precompiled(${name})
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    if(ARG_DESKTOP)
      # From the source tree, as a developer runs them: the program's data
      # and fonts are found beside it there.
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    endif()
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}_shard${shard} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name}_shard${shard} PROPERTIES TIMEOUT 600
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()
