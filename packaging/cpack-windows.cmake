# The Windows zip: cmake --build build-windows && cpack --config build-windows/CPackConfig.cmake
# gives zezoreduz-VERSION-windows-x64.zip with the two programs, the user
# guide GUIDE.html (one file, its pictures inside), README.txt, which says
# where to start, and LICENSE.txt. The two text files have CR LF line ends,
# as Windows programs expect; packaging/windows/check-zip checks what it
# holds.
set(CPACK_PACKAGE_NAME zezoreduz)
set(CPACK_PACKAGE_VENDOR "The ZEZoreduz developers")
set(CPACK_PACKAGE_FILE_NAME "zezoreduz-${PROJECT_VERSION}-windows-x64")
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)

set(windows_packaging ${PROJECT_SOURCE_DIR}/packaging/windows)
set(zip_texts ${CMAKE_BINARY_DIR}/packaging)

configure_file(${windows_packaging}/README.txt.in ${zip_texts}/README.txt @ONLY NEWLINE_STYLE CRLF)

# LICENSE.txt: ZEZoreduz's licence, then the notices of what the programs
# link statically, each a numbered section with a title.
set(licences "Licences of zezoreduz.exe and razi.exe\n======================================\n\n")
string(APPEND licences
  "ZEZoreduz is released under the MIT licence, the first below. The two\n"
  "programs are built with GCC and MinGW-w64 and hold parts of other projects\n"
  "linked into them, whose licences follow it.\n")
set(section 0)
macro(add_licence title text)
  math(EXPR section "${section} + 1")
  set(heading "${section}. ${title}")
  string(REGEX REPLACE "." "-" underline "${heading}")
  string(APPEND licences "\n\n${heading}\n${underline}\n\n${text}")
endmacro()

file(READ ${PROJECT_SOURCE_DIR}/LICENSE text)
add_licence("ZEZoreduz" "${text}")

# zlib only when it is linked in, not when razi.exe would take it from
# zlib1.dll: its notice as the zlib.h the program was built with gives it.
set(zlib_library "${ZLIB_LIBRARY_RELEASE}")
if(NOT zlib_library)
  set(zlib_library "${ZLIB_LIBRARY}")
endif()
if(zlib_library MATCHES "\\.a$" AND NOT zlib_library MATCHES "\\.dll\\.a$")
  file(READ ${ZLIB_INCLUDE_DIR}/zlib.h zlib_header)
  string(FIND "${zlib_header}" "  version " first)
  string(FIND "${zlib_header}" "madler@alumni.caltech.edu" last)
  if(first EQUAL -1 OR last LESS first)
    message(FATAL_ERROR "zlib's licence is not where it was looked for in ${ZLIB_INCLUDE_DIR}/zlib.h")
  endif()
  math(EXPR length "${last} - ${first} + 25")
  string(SUBSTRING "${zlib_header}" ${first} ${length} text)
  add_licence("zlib, with which razi.exe writes PNG pictures" "${text}\n")
endif()

file(READ ${windows_packaging}/notices/mingw-w64-runtime.txt text)
add_licence("The MinGW-w64 runtime" "${text}")
file(READ ${windows_packaging}/notices/winpthreads.txt text)
add_licence("winpthreads, the threads of the MinGW-w64 runtime" "${text}")
file(READ ${windows_packaging}/notices/gcc-runtime.txt text)
add_licence("libgcc and libstdc++, the runtime libraries of GCC" "${text}")

string(REPLACE "\n" "\r\n" licences "${licences}")
file(WRITE ${zip_texts}/LICENSE.txt "${licences}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${windows_packaging}/notices/mingw-w64-runtime.txt
  ${windows_packaging}/notices/winpthreads.txt ${windows_packaging}/notices/gcc-runtime.txt)

include(${PROJECT_SOURCE_DIR}/cmake/guide.cmake)
zezoreduz_guide_html(${zip_texts}/GUIDE.html)
add_custom_target(windows_guide ALL DEPENDS ${zip_texts}/GUIDE.html)

install(FILES ${zip_texts}/README.txt ${zip_texts}/LICENSE.txt ${zip_texts}/GUIDE.html DESTINATION .)
include(CPack)
