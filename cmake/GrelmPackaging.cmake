# Install rules and the packages: a .deb (built with GRELM_DYNAMIC=ON, as a distribution links
# it) and a .tar.gz holding the static program, each with the manual page.
include(GNUInstallDirs)

install(TARGETS grelm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual page and change log go in compressed, as Debian wants them; -n keeps the name and the
# time out of the gzip header so that the package is the same in every build.
find_program(GRELM_GZIP gzip)
set(GRELM_MANUAL ${PROJECT_SOURCE_DIR}/man/grelm.1)
set(GRELM_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
if(GRELM_GZIP)
  set(GRELM_MANUAL_GZ ${PROJECT_BINARY_DIR}/grelm.1.gz)
  set(GRELM_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${GRELM_MANUAL_GZ}
    COMMAND ${GRELM_GZIP} -9nc ${GRELM_MANUAL} > ${GRELM_MANUAL_GZ}
    DEPENDS ${GRELM_MANUAL} VERBATIM)
  add_custom_command(OUTPUT ${GRELM_CHANGELOG_GZ}
    COMMAND ${GRELM_GZIP} -9nc ${GRELM_CHANGELOG} > ${GRELM_CHANGELOG_GZ}
    DEPENDS ${GRELM_CHANGELOG} VERBATIM)
  add_custom_target(grelm_docs ALL DEPENDS ${GRELM_MANUAL_GZ} ${GRELM_CHANGELOG_GZ})
  install(FILES ${GRELM_MANUAL_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${GRELM_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${GRELM_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${GRELM_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_PACKAGE_NAME grelm)
set(CPACK_PACKAGE_VENDOR "Zorva Admissions")
set(CPACK_PACKAGE_CONTACT "Zorva Admissions <admissions@zorva.invalid>")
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
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build")

set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

if(GRELM_DYNAMIC)
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()
include(CPack)
