# The Debian package (cpack -G DEB in a build folder): the program, its manual page, the
# copyright file and the changelog.
set(QUORVEL_MAINTAINER "Quorvel developers <maintainers@quorvel.invalid>"
    CACHE STRING "The Maintainer of the Debian package: a name and an address")

if(NOT WIN32)
  install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  configure_file(doc/changelog.in changelog @ONLY)
  gzip_file(changelog)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel developers")
set(CPACK_PACKAGE_CONTACT "${QUORVEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clear the trailing 0xFF bytes of a GBA ROM image")
# Debian wants description lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
  "quorvel turns the run of 0xFF bytes at the end of a Game Boy Advance cartridge
ROM image into 0x00 bytes, in place, without changing the file's length, and
reports what it did. It handles images of up to 16 MiB.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(QUORVEL_DEBIAN_ARCHITECTURE)
  # A cross build: CPack would name the build machine's architecture, and dpkg-shlibdeps knows
  # only the build machine's libraries. The dependency is read off the program at packing time.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUORVEL_DEBIAN_ARCHITECTURE})
  set(QUORVEL_PROGRAM_FOR_DEPENDS ${CMAKE_BINARY_DIR}/quorvel)
  configure_file(cmake/package-depends.cmake.in package-depends.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package-depends.cmake)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
