# The version a build names, and whether it is a release.
#
# A build is a release when CHANGELOG.md's top dated heading "## <version> - YYYY-MM-DD" is the
# project's version and nothing is listed under "## Unreleased". Any other build is on its way to
# the next version and says from which commit: "<next>~dev+g<12 hex digits of the commit>". The
# next version is the project's version while that has no dated heading yet, else the project's
# version with its minor number raised by one. "~" sorts before the release itself in Debian's
# order (and dpkg's): 2.5 < 2.6~dev+g... < 2.6.
#
# In a git checkout the commit is git's HEAD; a source package records the version it was made
# from in its file VERSION, which outside git is the version.
#
# Included by CMakeLists.txt (sets GRELM_VERSION, GRELM_VERSION_KIND "release" or "development"),
# or run as a script, which prints the version and its kind on one line:
#   cmake -DSOURCE_DIR=<tree> -P cmake/GrelmVersion.cmake
# The script also takes CHANGELOG=<file>, PROJECT_VERSION=<x.y> and COMMIT=<hex> in place of the
# tree's, to try the rules on other histories.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)
endif()

# Sets out_kind to release or development and out_version to the version such a build names.
function(grelm_version_from_changelog out_version out_kind changelog project_version commit)
  # One list element per line: the characters CMake's lists treat specially become plain bytes.
  file(READ "${changelog}" text)
  string(REGEX REPLACE "[][;\r]" "_" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(section "")
  set(unreleased_entries FALSE)
  set(top_dated "")
  set(dated_versions "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## Unreleased[ \t]*$")
      set(section unreleased)
    elseif(line MATCHES "^## ([^ ]+) - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
      set(section dated)
      if(top_dated STREQUAL "")
        set(top_dated "${CMAKE_MATCH_1}")
      endif()
      list(APPEND dated_versions "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^## ")
      set(section other)
    elseif(section STREQUAL "unreleased" AND line MATCHES "[^ \t]")
      set(unreleased_entries TRUE)
    endif()
  endforeach()
  if(top_dated STREQUAL project_version AND NOT unreleased_entries)
    set(${out_version} "${project_version}" PARENT_SCOPE)
    set(${out_kind} release PARENT_SCOPE)
    return()
  endif()
  set(next "${project_version}")
  if(project_version IN_LIST dated_versions)
    if(NOT project_version MATCHES "^([0-9]+)\\.([0-9]+)")
      message(FATAL_ERROR "the project's version '${project_version}' is not <major>.<minor>")
    endif()
    math(EXPR minor "${CMAKE_MATCH_2} + 1")
    set(next "${CMAKE_MATCH_1}.${minor}")
  endif()
  if(NOT commit MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "not a commit: '${commit}'")
  endif()
  string(SUBSTRING "${commit}" 0 12 commit)
  set(${out_version} "${next}~dev+g${commit}" PARENT_SCOPE)
  set(${out_kind} development PARENT_SCOPE)
endfunction()

# The tree's git program when the tree is the top of its own checkout (not one that happens to
# hold an unpacked source package), else empty.
function(grelm_own_git out source_dir)
  set(${out} "" PARENT_SCOPE)
  find_program(GRELM_GIT_PROGRAM git)
  if(NOT GRELM_GIT_PROGRAM)
    return()
  endif()
  execute_process(COMMAND ${GRELM_GIT_PROGRAM} -C ${source_dir} rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    return()
  endif()
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${source_dir}" source_real)
  if(top STREQUAL source_real)
    set(${out} ${GRELM_GIT_PROGRAM} PARENT_SCOPE)
  endif()
endfunction()

# The version of the tree in source_dir whose project version is project_version.
function(grelm_version out_version out_kind source_dir project_version)
  grelm_own_git(git ${source_dir})
  if(NOT git)
    if(NOT EXISTS ${source_dir}/VERSION)
      message(FATAL_ERROR "${source_dir}: neither a git checkout nor a source package (no file VERSION): "
        "the build cannot say which version it is")
    endif()
    file(STRINGS ${source_dir}/VERSION recorded LIMIT_COUNT 1)
    if(NOT recorded MATCHES "^[0-9]+\\.[0-9]+(~dev\\+g[0-9a-f]+)?$")
      message(FATAL_ERROR "${source_dir}/VERSION: not a version: '${recorded}'")
    endif()
    set(kind release)
    if(recorded MATCHES "~dev")
      set(kind development)
    endif()
    set(${out_version} "${recorded}" PARENT_SCOPE)
    set(${out_kind} ${kind} PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${git} -C ${source_dir} rev-parse HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  grelm_version_from_changelog(version kind ${source_dir}/CHANGELOG.md ${project_version} ${commit})
  set(${out_version} "${version}" PARENT_SCOPE)
  set(${out_kind} ${kind} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(DEFINED CHANGELOG)
    grelm_version_from_changelog(version kind ${CHANGELOG} ${PROJECT_VERSION} ${COMMIT})
  else()
    if(NOT DEFINED SOURCE_DIR)
      get_filename_component(SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
    endif()
    file(STRINGS ${SOURCE_DIR}/CMakeLists.txt project_line REGEX "^project\\(grelm VERSION ")
    if(NOT project_line MATCHES "VERSION ([0-9]+\\.[0-9]+)")
      message(FATAL_ERROR "${SOURCE_DIR}/CMakeLists.txt: no project(grelm VERSION ...)")
    endif()
    grelm_version(version kind ${SOURCE_DIR} ${CMAKE_MATCH_1})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version} ${kind}")
  return()
endif()

grelm_version(GRELM_VERSION GRELM_VERSION_KIND ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
set(GRELM_VERSION ${GRELM_VERSION} CACHE INTERNAL "The version this build names")
set(GRELM_VERSION_KIND ${GRELM_VERSION_KIND} CACHE INTERNAL "release or development")
message(STATUS "grelm: version ${GRELM_VERSION} (${GRELM_VERSION_KIND})")
# A new commit or a changed change log is a new version: CMake configures again.
grelm_own_git(grelm_git ${PROJECT_SOURCE_DIR})
if(grelm_git)
  foreach(what git-dir git-common-dir)
    execute_process(COMMAND ${grelm_git} -C ${PROJECT_SOURCE_DIR} rev-parse --path-format=absolute --${what}
      OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    foreach(file HEAD packed-refs)
      if(EXISTS ${dir}/${file})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/${file})
      endif()
    endforeach()
  endforeach()
  execute_process(COMMAND ${grelm_git} -C ${PROJECT_SOURCE_DIR} symbolic-ref -q HEAD
    OUTPUT_VARIABLE ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(ref AND EXISTS ${dir}/${ref})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/${ref})
  endif()
else()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/VERSION)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
