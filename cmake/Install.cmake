# Installation and the Debian package. Installed: the host binary, its manual
# page, the bash completion and the copyright (the licence goes with every
# copy); the Debian changelog and the lintian override belong to the package
# alone (component debian, which only CPack installs). quelp-sim exists for
# the tests alone.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME quelp)

install(TARGETS quelp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/completion/quelp.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quelp)
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quelp
        COMPONENT debian EXCLUDE_FROM_ALL)

# The compiler's identification strings are all the .comment section holds;
# Debian's strip removes it, CMake's does not.
if(CMAKE_OBJCOPY)
  add_custom_command(TARGET quelp POST_BUILD
                     COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:quelp>
                     VERBATIM)
endif()

# Debian wants the manual page and the changelog compressed with gzip -9n (no
# name or time stamp, so the bytes depend on the text alone). gzip is part of
# every Linux system; without it the manual page goes uncompressed.
find_program(QUELP_GZIP gzip)
if(QUELP_GZIP)
  set(QUELP_COMPRESSED_DOCS ${PROJECT_BINARY_DIR}/doc/quelp.1.gz
                            ${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz)
  foreach(compressed ${QUELP_COMPRESSED_DOCS})
    get_filename_component(name ${compressed} NAME_WLE)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
                       COMMAND sh -c "\"$0\" -9n <\"$1\" >\"$2\"" ${QUELP_GZIP}
                               ${PROJECT_SOURCE_DIR}/doc/${name} ${compressed}
                       DEPENDS ${PROJECT_SOURCE_DIR}/doc/${name}
                       VERBATIM)
  endforeach()
  add_custom_target(quelp_docs ALL DEPENDS ${QUELP_COMPRESSED_DOCS})
  install(FILES ${PROJECT_BINARY_DIR}/doc/quelp.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/doc/quelp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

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
# The package holds the default component and the Debian one.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME};/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

# The same commit packs to the same bytes: CPack sets every time in the
# archives to SOURCE_DATE_EPOCH, so no file is newer than it; unset, it is the
# time of the last commit, read when cpack runs (outside a git checkout the
# times are the files' own). No mode depends on the umask of whoever packs.
set(QUELP_SOURCE_DIR ${PROJECT_SOURCE_DIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake.in
               ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageModes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageModes.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first Debian revision of the upstream version; doc/changelog.Debian
# names the same.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# dpkg-shlibdeps (dpkg-dev) derives the exact library versions; without it
# the package names the libraries the binary links against: the C library,
# and the shared C++ runtime where QUELP_STATIC_RUNTIME is off.
find_program(QUELP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUELP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(QUELP_STATIC_RUNTIME)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6, libgcc-s1")
endif()

include(CPack)
