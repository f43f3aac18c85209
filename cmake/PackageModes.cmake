# Run by cpack twice, so that the modes in a package do not depend on the
# umask of whoever packs it: between the staging installation and the
# archive (CPACK_PRE_BUILD_SCRIPTS), where every directory gets 0755, and on
# the finished package (CPACK_POST_BUILD_SCRIPTS, CPACK_PACKAGE_FILES set),
# where every member of the .deb's ar archive gets 0644, as dpkg-deb writes
# them.
if(NOT CPACK_PACKAGE_FILES)
  file(GLOB_RECURSE quelp_entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  set(quelp_directories)
  foreach(entry IN LISTS quelp_entries)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
      list(APPEND quelp_directories "${entry}")
    endif()
  endforeach()
  if(quelp_directories)
    file(CHMOD ${quelp_directories} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  return()
endif()

# An ar member's header is 60 bytes of text: name 16, date 12, owner 6,
# group 6, mode 8 (octal), size 10, "`\n"; its data follows, padded to an
# even length. The mode is overwritten in place.
set(quelp_mode_file "${CPACK_TEMPORARY_DIRECTORY}/quelp-ar-mode")
file(WRITE "${quelp_mode_file}" "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" quelp_size)
  set(quelp_offset 8)
  while(quelp_offset LESS quelp_size)
    file(READ "${package}" quelp_header OFFSET ${quelp_offset} LIMIT 60)
    string(SUBSTRING "${quelp_header}" 48 10 quelp_member_size)
    string(STRIP "${quelp_member_size}" quelp_member_size)
    if(NOT quelp_member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${quelp_offset}")
    endif()
    math(EXPR quelp_mode_offset "${quelp_offset} + 40")
    execute_process(COMMAND dd "if=${quelp_mode_file}" "of=${package}" bs=1
                            seek=${quelp_mode_offset} conv=notrunc status=none
                    RESULT_VARIABLE quelp_dd_result)
    if(NOT quelp_dd_result EQUAL 0)
      message(FATAL_ERROR "${package}: cannot set the mode of an ar member")
    endif()
    math(EXPR quelp_offset "${quelp_offset} + 60 + ${quelp_member_size} + ${quelp_member_size} % 2")
  endwhile()
endforeach()
file(REMOVE "${quelp_mode_file}")
