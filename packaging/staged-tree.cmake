# Run by cpack on the staged tree before it packs it.

# mkdir's modes are cut by the umask of whoever builds; a package's directories
# are 0755.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(path IN LISTS staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# cpack's strip keeps the compiler's notes, which the program and its module do
# not need.
foreach(binary IN LISTS CPACK_TARVIX_BINARIES)
  file(GLOB found "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/${binary}")
  if(NOT found)
    message(FATAL_ERROR "no ${binary} in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  endif()
  foreach(path IN LISTS found)
    execute_process(COMMAND ${CPACK_OBJCOPY_EXECUTABLE} --remove-section=.comment --remove-section=.note ${path}
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "objcopy failed on ${path}")
    endif()
  endforeach()
endforeach()
