# The user guides and scanning tips that the Help menu opens, built into the
# program's "Resources" folder: the guides typeset from their troff sources
# with groff and Ghostscript (Debian's groff-base and ghostscript), the tips
# pages copied as they are.
set(MERROWDALE_HELP_SOURCES ${CMAKE_CURRENT_LIST_DIR})

# merrowdale_help_files(TARGET DESTINATION): makes the files in DESTINATION
# before TARGET is built.
function(merrowdale_help_files target destination)
  find_program(MERROWDALE_GROFF groff)
  find_program(MERROWDALE_PS2PDF ps2pdf)
  if(NOT MERROWDALE_GROFF OR NOT MERROWDALE_PS2PDF)
    message(FATAL_ERROR "The help guides need groff and ps2pdf (Debian groff-base and ghostscript; tools/setup.sh installs them)")
  endif()
  set(src ${MERROWDALE_HELP_SOURCES})
  # Each guide: source, file the program opens, language macros.
  set(guides
      "guide-en.tr|VMD Help.pdf|"
      "guide-de.tr|VMD Help_D.pdf|den"
      "guide-fr.tr|VMD Help_F.pdf|fr"
      "scrivlet-en.tr|SV Help.pdf|")
  set(outputs)
  foreach(guide IN LISTS guides)
    string(REPLACE "|" ";" fields "${guide}")
    list(GET fields 0 source)
    list(GET fields 1 name)
    list(GET fields 2 language)
    add_custom_command(OUTPUT "${destination}/${name}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${destination}"
      COMMAND bash ${src}/make-pdf.sh ${src}/${source} "${destination}/${name}" ${language}
      DEPENDS ${src}/${source} ${src}/guide.tmac ${src}/make-pdf.sh
      COMMENT "Typesetting ${name}"
      VERBATIM)
    list(APPEND outputs "${destination}/${name}")
  endforeach()
  foreach(tips ScanTips.htm ScanTips_D.htm ScanTips_F.htm)
    add_custom_command(OUTPUT "${destination}/${tips}"
      COMMAND ${CMAKE_COMMAND} -E copy ${src}/${tips} "${destination}/${tips}"
      DEPENDS ${src}/${tips}
      VERBATIM)
    list(APPEND outputs "${destination}/${tips}")
  endforeach()
  add_custom_target(${target}_help_files DEPENDS ${outputs})
  add_dependencies(${target} ${target}_help_files)
endfunction()
