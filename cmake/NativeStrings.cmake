# The native build has no resource compiler, yet the tools built natively
# (readpage and the engine tests) write texts from the program's string table
# into their outputs. merrowdale_native_strings(OUT RC_FILES...) writes the
# entries of the files' STRINGTABLE blocks as a C++ table, so that native
# builds load the same texts by number as the Windows program does.
function(merrowdale_native_strings out)
  set(entries "")
  foreach(rc IN LISTS ARGN)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rc})
    # Lines as a list: a semicolon in a text would split it, so it travels
    # as a stand-in and comes back in the table.
    file(READ ${rc} content)
    string(REPLACE ";" "@SEMICOLON@" content "${content}")
    string(REPLACE "\r" "" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(state outside)
    foreach(line IN LISTS lines)
      string(STRIP "${line}" text)
      if(state STREQUAL outside)
        if(text STREQUAL "STRINGTABLE")
          set(state header)
        endif()
      elseif(state STREQUAL header)
        if(text STREQUAL "BEGIN")
          set(state inside)
        endif()
      elseif(text STREQUAL "END")
        set(state outside)
      elseif(text STREQUAL "" OR text MATCHES "^//")
      elseif(text MATCHES "^([A-Za-z_0-9]+)[ \t]+(\".*\")$")
        string(REPLACE "@SEMICOLON@" ";" literal "${CMAKE_MATCH_2}")
        string(APPEND entries "    {${CMAKE_MATCH_1}, L${literal}},\n")
      else()
        message(FATAL_ERROR "${rc}: a string-table line this build cannot read: ${text}")
      endif()
    endforeach()
  endforeach()
  set(header "// Made by cmake/NativeStrings.cmake from the resource files' string tables.\n")
  # Written only when it changed, so that a configure run rebuilds nothing.
  file(WRITE ${out}.new "${header}${entries}")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.new)
endfunction()
