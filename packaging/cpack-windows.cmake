# The Windows zip: cmake --build build-windows && cpack --config build-windows/CPackConfig.cmake
# gives zezoreduz-VERSION-windows-x64.zip with the two programs and the README.
set(CPACK_PACKAGE_NAME zezoreduz)
set(CPACK_PACKAGE_VENDOR "The ZEZoreduz developers")
set(CPACK_PACKAGE_FILE_NAME "zezoreduz-${PROJECT_VERSION}-windows-x64")
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
include(CPack)
