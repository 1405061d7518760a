# Install rules and the packages, one kind per build: the .tar.gz of the static program (the
# native and the cross builds), the .deb (GRELM_DYNAMIC=ON, linked as a distribution links it)
# and the Windows .zip; beside them the source package, made from the files git tracks.
# tools/release.sh makes all of them at once.
include(GNUInstallDirs)

# The programs and manual pages the packages carry: one entry each.
set(GRELM_PROGRAMS grelm grelm-form)
set(GRELM_MANUALS man/grelm.1 man/grelm-form.1)
set(GRELM_PACKAGE_CONTACT "Zorva Admissions <admissions@zorva.invalid>")

find_program(GRELM_GZIP gzip)

if(WIN32)
  # The zip unpacks to one folder with the program and its documents side by side.
  install(TARGETS ${GRELM_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES README.md LICENSE CHANGELOG.md docs/grelm-form.schema.json DESTINATION .)
else()
  install(TARGETS ${GRELM_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The JSON Schema of grelm-form's output, for whoever checks what they read from it.
  install(FILES docs/grelm-form.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/grelm)
  # A stripped install (the packages') also drops the compilers' notes, as Debian's dh_strip does.
  if(CMAKE_OBJCOPY)
    foreach(program ${GRELM_PROGRAMS})
      install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")
    endforeach()
  endif()

  # The manual pages and the change log go in compressed, as Debian wants them; -n keeps the name
  # and the time out of the gzip header. The change log is CHANGELOG.md in Debian's format.
  set(GRELM_CHANGELOG ${PROJECT_BINARY_DIR}/changelog)
  add_custom_command(OUTPUT ${GRELM_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${GRELM_CHANGELOG}
      -DPACKAGE=${PROJECT_NAME} "-DMAINTAINER=${GRELM_PACKAGE_CONTACT}"
      -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake VERBATIM)
  set(docs ${GRELM_CHANGELOG})
  foreach(manual ${GRELM_MANUALS})
    get_filename_component(name ${manual} NAME)
    string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${name})
    if(GRELM_GZIP)
      add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.gz
        COMMAND ${GRELM_GZIP} -9nc ${PROJECT_SOURCE_DIR}/${manual} > ${PROJECT_BINARY_DIR}/${name}.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/${manual} VERBATIM)
      list(APPEND docs ${PROJECT_BINARY_DIR}/${name}.gz)
      install(FILES ${PROJECT_BINARY_DIR}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    else()
      install(FILES ${PROJECT_SOURCE_DIR}/${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    endif()
  endforeach()
  if(GRELM_GZIP)
    add_custom_command(OUTPUT ${GRELM_CHANGELOG}.gz
      COMMAND ${GRELM_GZIP} -9nc ${GRELM_CHANGELOG} > ${GRELM_CHANGELOG}.gz
      DEPENDS ${GRELM_CHANGELOG} VERBATIM)
    list(APPEND docs ${GRELM_CHANGELOG}.gz)
    install(FILES ${GRELM_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${GRELM_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  add_custom_target(grelm_docs ALL DEPENDS ${docs})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  # The tarball's top also holds README.md and LICENSE, for whoever unpacks it; an install into a
  # prefix leaves them out (EXCLUDE_FROM_ALL), the tarball's CPack run takes them in below.
  install(FILES README.md LICENSE DESTINATION . COMPONENT archive_top EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "Zorva Admissions")
set(CPACK_PACKAGE_CONTACT "${GRELM_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zorva echomail network membership application generator")
set(CPACK_PACKAGE_DESCRIPTION
  "grelm is the questionnaire that the operator (sysop) of a bulletin board
system runs to apply for membership of the Zorva echomail network, or to file
an update of a member board's record. It asks its questions on an 80x25 text
screen, checks the admission rules, lets the sysop review and correct the
answers, and writes them to APPLY.FRM or UPDATE.FRM with instructions for
submitting the form.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT GRELM_PACKAGE_ARCH)
  set(GRELM_PACKAGE_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${GRELM_PACKAGE_ARCH}" CPACK_SYSTEM_NAME)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(GRELM_DYNAMIC)
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/" "${PROJECT_BINARY_DIR};${PROJECT_NAME};archive_top;/")
endif()

# The source package: what git tracks, with the date of the last commit recorded in it.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-source)
# cpack reads this file for every package: it sets SOURCE_DATE_EPOCH and gathers the source files.
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake.in ${PROJECT_BINARY_DIR}/GrelmCPack.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/GrelmCPack.cmake)
include(CPack)
