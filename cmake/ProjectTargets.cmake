# Helpers that give every project target the same warnings, standard and test wiring.

function(merrowdale_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(MERROWDALE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# merrowdale_library(NAME SOURCES... [DEPS libs...])
# One static library per src folder; its include root is src/, so code includes
# "unicode/utils/str.h", "engine/core/hooks.h" and so on. The resource numbers
# come from the checkout's root: "resources/resourceids.h".
function(merrowdale_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  merrowdale_warnings(${name})
endfunction()

# merrowdale_test(NAME SOURCES... [DEPS libs...])
# One GoogleTest executable, registered with CTest as one test. On the Windows
# target CTest runs it through the Wine wrapper (CMAKE_CROSSCOMPILING_EMULATOR).
function(merrowdale_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  merrowdale_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
