# Run by cpack after it has made a package (CPACK_POST_BUILD_SCRIPTS): the tarballs, the zip and
# the .deb are rewritten by tools/repack_archive.py so that the building user's ids, umask and
# time zone stay out of them.
foreach(package ${CPACK_PACKAGE_FILES})
  if(package MATCHES "\\.(tar\\.gz|zip|deb)$")
    if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set")
    endif()
    execute_process(COMMAND ${CPACK_GRELM_PYTHON} ${CPACK_GRELM_SOURCE_DIR}/tools/repack_archive.py
      ${package} $ENV{SOURCE_DATE_EPOCH} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
