# Install rules and the packages, one kind per build: the .tar.gz of the static program (the
# native and the cross builds), the .deb (GRELM_DYNAMIC=ON, linked as a distribution links it)
# and the Windows .zip; beside them the source package, made from the files git tracks.
# tools/release.sh makes all of them at once.
include(GNUInstallDirs)
# Whatever the umask: the folders an install makes are 0755, in the packages too.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# The programs and manual pages the packages carry: one entry each.
set(GRELM_PROGRAMS grelm grelm-form)
set(GRELM_MANUALS man/grelm.1 man/grelm-form.1)
set(GRELM_PACKAGE_CONTACT "Zorva Admissions <admissions@zorva.invalid>")

find_program(GRELM_GZIP gzip)

# The Debian revision of the .deb's version: the first packaging of each version.
set(GRELM_DEBIAN_REVISION 1)
# The commit's time (or the one the source package recorded), for a development build's change
# log entry; a release's entries carry their own dates.
set(GRELM_SOURCE_EPOCH 0)
grelm_own_git(grelm_packaging_git ${PROJECT_SOURCE_DIR})
if(grelm_packaging_git)
  execute_process(COMMAND ${grelm_packaging_git} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE GRELM_SOURCE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
elseif(EXISTS ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH)
  file(STRINGS ${PROJECT_SOURCE_DIR}/SOURCE_DATE_EPOCH GRELM_SOURCE_EPOCH LIMIT_COUNT 1)
endif()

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
      -DPACKAGE=${PROJECT_NAME} "-DMAINTAINER=${GRELM_PACKAGE_CONTACT}" -DVERSION=${GRELM_VERSION}
      -DREVISION=${GRELM_DEBIAN_REVISION} -DDATE_EPOCH=${GRELM_SOURCE_EPOCH}
      -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake VERBATIM)
  set(docs ${GRELM_CHANGELOG})
  foreach(manual ${GRELM_MANUALS})
    get_filename_component(name ${manual} NAME)
    string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${name})
    # The title names the build's version, as --version does.
    set(page ${PROJECT_BINARY_DIR}/man/${name})
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${manual} -DOUTPUT=${page} -DVERSION=${GRELM_VERSION}
        -P ${PROJECT_SOURCE_DIR}/cmake/manual_version.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/${manual} ${PROJECT_SOURCE_DIR}/cmake/manual_version.cmake VERBATIM)
    if(GRELM_GZIP)
      add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.gz
        COMMAND ${GRELM_GZIP} -9nc ${page} > ${PROJECT_BINARY_DIR}/${name}.gz
        DEPENDS ${page} VERBATIM)
      list(APPEND docs ${PROJECT_BINARY_DIR}/${name}.gz)
      install(FILES ${PROJECT_BINARY_DIR}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    else()
      list(APPEND docs ${page})
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    endif()
  endforeach()
  if(GRELM_GZIP)
    add_custom_command(OUTPUT ${GRELM_CHANGELOG}.gz
      COMMAND ${GRELM_GZIP} -9nc ${GRELM_CHANGELOG} > ${GRELM_CHANGELOG}.gz
      DEPENDS ${GRELM_CHANGELOG} VERBATIM)
    list(APPEND docs ${GRELM_CHANGELOG}.gz)
    if(GRELM_DYNAMIC)
      # The .deb's version has a Debian revision: Debian's change log is changelog.Debian.gz and
      # the project's own, CHANGELOG.md, is changelog.gz.
      install(FILES ${GRELM_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog.Debian.gz)
      add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/CHANGELOG.md.gz
        COMMAND ${GRELM_GZIP} -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md > ${PROJECT_BINARY_DIR}/CHANGELOG.md.gz
        DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md VERBATIM)
      list(APPEND docs ${PROJECT_BINARY_DIR}/CHANGELOG.md.gz)
      install(FILES ${PROJECT_BINARY_DIR}/CHANGELOG.md.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog.gz)
    else()
      install(FILES ${GRELM_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
    endif()
  else()
    install(FILES ${GRELM_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  add_custom_target(grelm_docs ALL DEPENDS ${docs})
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  # The tarball's top also holds README.md and LICENSE, for whoever unpacks it; an install into a
  # prefix leaves them out (EXCLUDE_FROM_ALL), the tarball's CPack run takes them in below.
  install(FILES README.md LICENSE DESTINATION . COMPONENT archive_top EXCLUDE_FROM_ALL)
endif()

# What the programs link in, as the build machine has it installed (for the release's SPDX
# document), and for a static program the NOTICES its packages carry: the licences and notices of
# the libraries linked into it. Made again when the installed packages change.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  if(WIN32)
    set(link_mode windows)
  elseif(GRELM_LINK_MODE_USED STREQUAL "dynamic")
    set(link_mode dynamic)
  else()
    set(link_mode static)
  endif()
  set(package_database "")
  if(EXISTS /var/lib/dpkg/status)
    set(package_database /var/lib/dpkg/status)
  endif()
  set(GRELM_LINKED ${PROJECT_BINARY_DIR}/linked.json)
  set(notices_tool ${PROJECT_SOURCE_DIR}/tools/notices.py)
  add_custom_command(OUTPUT ${GRELM_LINKED}
    COMMAND ${Python3_EXECUTABLE} ${notices_tool} linked --compiler ${CMAKE_CXX_COMPILER} --mode ${link_mode}
      --output ${GRELM_LINKED}
    DEPENDS ${notices_tool} ${package_database} VERBATIM)
  set(notices_outputs ${GRELM_LINKED})
  if(NOT link_mode STREQUAL "dynamic")
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/NOTICES
      COMMAND ${Python3_EXECUTABLE} ${notices_tool} notices ${GRELM_LINKED} ${PROJECT_BINARY_DIR}/NOTICES
      DEPENDS ${notices_tool} ${GRELM_LINKED} ${package_database} VERBATIM)
    list(APPEND notices_outputs ${PROJECT_BINARY_DIR}/NOTICES)
    if(WIN32)
      install(FILES ${PROJECT_BINARY_DIR}/NOTICES DESTINATION .)
    else()
      install(FILES ${PROJECT_BINARY_DIR}/NOTICES DESTINATION . COMPONENT archive_top EXCLUDE_FROM_ALL)
    endif()
  endif()
  add_custom_target(grelm_notices ALL DEPENDS ${notices_outputs})
else()
  message(WARNING "no Python 3: the packages carry no NOTICES of the libraries linked in")
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "Zorva Admissions")
set(CPACK_PACKAGE_CONTACT "${GRELM_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${GRELM_VERSION})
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
set(CPACK_DEBIAN_PACKAGE_RELEASE ${GRELM_DEBIAN_REVISION})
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

# Each tarball, zip and .deb is rewritten after cpack has made it: root's ids, fixed modes, UTC times.
if(Python3_Interpreter_FOUND)
  set(CPACK_GRELM_PYTHON ${Python3_EXECUTABLE})
  set(CPACK_GRELM_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_normalize.cmake)
else()
  message(WARNING "no Python 3: the tarballs and the zip carry the building user's ids and umask")
endif()

# The source package: what git tracks, with the date of the last commit recorded in it.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${GRELM_VERSION}-source)
# cpack reads this file for every package: it sets SOURCE_DATE_EPOCH and gathers the source files.
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake.in ${PROJECT_BINARY_DIR}/GrelmCPack.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/GrelmCPack.cmake)
include(CPack)
