# Installation and the Debian package. Only the host binary and its manual
# page are installed; quelp-sim exists for the tests alone.
include(GNUInstallDirs)

install(TARGETS quelp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/quelp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME quelp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "quelp developers")
set(CPACK_PACKAGE_CONTACT "quelp developers <dev@quelp.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console process killer with OS/2-style options")
set(CPACK_PACKAGE_DESCRIPTION
    "quelp lists or terminates processes named by process id or by a wildcard
pattern for the executable's name or path, asking before a wildcard kill.
It draws the process table as a tree, reads and prints ids in hexadecimal
on request, and takes preset options from the QUELPCMD variable. A kill is
SIGTERM to the listed process alone, checked against pid reuse.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# dpkg-shlibdeps (dpkg-dev) derives the exact library versions; without it
# the package names the two libraries the binary links against.
find_program(QUELP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUELP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
endif()

include(CPack)
