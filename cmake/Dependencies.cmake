# The image libraries the Windows program links statically: deps::jpeg
# (libjpeg-turbo, jpeg62 API) and deps::tiff (libtiff with its zlib and JPEG
# codecs) and deps::jbig2 (libjbig2dec, the JBIG2 decoder) and deps::freetype
# (FreeType with zlib, the fonts of PDF pages), built by
# tools/build-deps.sh into .deps/mingw64 from Debian's source packages, and
# deps::zlib from Debian's libz-mingw-w64-dev.
include_guard(GLOBAL)

set(MERROWDALE_DEPS_PREFIX ${PROJECT_SOURCE_DIR}/.deps/mingw64)

foreach(_file VERSIONS lib/libjpeg.a include/jpeglib.h lib/libtiff.a include/tiffio.h lib/libjbig2dec.a
              include/jbig2.h lib/libfreetype.a include/freetype2/ft2build.h)
  if(NOT EXISTS ${MERROWDALE_DEPS_PREFIX}/${_file})
    message(FATAL_ERROR
      "The image libraries are not built: ${MERROWDALE_DEPS_PREFIX}/${_file} is missing.\n"
      "Run tools/build-deps.sh (as root) once, then configure again.")
  endif()
endforeach()

file(STRINGS ${MERROWDALE_DEPS_PREFIX}/VERSIONS _deps_versions REGEX "^(libjpeg-turbo|tiff|jbig2dec|freetype) ")
list(JOIN _deps_versions ", " _deps_versions)
message(STATUS "Image libraries: ${_deps_versions} (${MERROWDALE_DEPS_PREFIX})")

# The static archive, never libz.dll.a: the program ships as one .exe.
find_library(MERROWDALE_MINGW_ZLIB NAMES libz.a REQUIRED
             DOC "Static mingw zlib from libz-mingw-w64-dev")

add_library(deps::zlib STATIC IMPORTED)
set_target_properties(deps::zlib PROPERTIES IMPORTED_LOCATION ${MERROWDALE_MINGW_ZLIB})

add_library(deps::jpeg STATIC IMPORTED)
set_target_properties(deps::jpeg PROPERTIES
  IMPORTED_LOCATION ${MERROWDALE_DEPS_PREFIX}/lib/libjpeg.a
  INTERFACE_INCLUDE_DIRECTORIES ${MERROWDALE_DEPS_PREFIX}/include)

add_library(deps::tiff STATIC IMPORTED)
set_target_properties(deps::tiff PROPERTIES
  IMPORTED_LOCATION ${MERROWDALE_DEPS_PREFIX}/lib/libtiff.a
  INTERFACE_INCLUDE_DIRECTORIES ${MERROWDALE_DEPS_PREFIX}/include
  INTERFACE_LINK_LIBRARIES "deps::jpeg;deps::zlib")

add_library(deps::jbig2 STATIC IMPORTED)
set_target_properties(deps::jbig2 PROPERTIES
  IMPORTED_LOCATION ${MERROWDALE_DEPS_PREFIX}/lib/libjbig2dec.a
  INTERFACE_INCLUDE_DIRECTORIES ${MERROWDALE_DEPS_PREFIX}/include)

add_library(deps::freetype STATIC IMPORTED)
set_target_properties(deps::freetype PROPERTIES
  IMPORTED_LOCATION ${MERROWDALE_DEPS_PREFIX}/lib/libfreetype.a
  INTERFACE_INCLUDE_DIRECTORIES ${MERROWDALE_DEPS_PREFIX}/include/freetype2
  INTERFACE_LINK_LIBRARIES deps::zlib)
