# The Debian package: cmake --build BUILD && cpack --config BUILD/CPackConfig.cmake -G DEB
set(CPACK_PACKAGE_NAME zezoreduz)
set(CPACK_PACKAGE_VENDOR "The ZEZoreduz developers")
set(CPACK_PACKAGE_CONTACT "The ZEZoreduz developers <zezoreduz@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build the track files of RAZI video CDs")
set(CPACK_PACKAGE_DESCRIPTION "\
ZEZoreduz builds the track files of a RAZI disc: an audio CD whose tracks
carry 80 x 80, 16-level video frames interleaved with the bytes of an audio
file, with the cue sheet and the filler track that complete the disc. The
razi command prepares the frames from any video with ffmpeg, converts the
tracks, finalizes, checks, shows the disc as a video and burns it with
cdrdao. The zezoreduz
window does the converting and finalizing in a program folder.")
set(CPACK_PACKAGE_FILE_NAME "zezoreduz_${PROJECT_VERSION}_amd64")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, cdrdao")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
