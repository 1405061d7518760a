# The portable core's sources, one list per library, shared by every platform's build, and the
# layers' include folders.
#
# Each library's public include folder is a folder of the build tree that links to its own
# sources only, so a source sees its own headers and those of the libraries it links, and an
# include across the layers fails to compile:
#   grelm_console    the screen, keys, entries and the run's ends: sees nothing else
#   grelm_record     the application record and the build-time texts (header only)
#   grelm_form_layout  the form's layout, line by line (header only): sees the record
#   grelm_file_layer the form file's system calls behind one seam (form/file_layer.h): sees nothing else
#   grelm_form       the form writer and the submission screens: sees the console, the record and
#                    the file layer
#   grelm_interview  the questionnaire's sections: sees all three
#   grelm_door       the door's headless parts: sees the console and the file layer
#   grelm_posix, grelm_windows  a platform: sees the core it implements

set(GRELM_CONSOLE_SOURCES
  src/console/charset.cpp
  src/console/console.cpp
  src/console/cp437.cpp
  src/console/dumb_display.cpp
  src/console/key_decoder.cpp
  src/console/line_editor.cpp
  src/console/plain_display.cpp
  src/console/reply_parser.cpp
  src/console/run.cpp
  src/console/screen_model.cpp
  src/console/terminal_profile.cpp
  src/console/tty_display.cpp
  src/console/where.cpp)

set(GRELM_FORM_SOURCES
  src/form/form_file.cpp
  src/form/form_writer.cpp
  src/form/submission.cpp)
set(GRELM_INTERVIEW_SOURCES
  src/interview/bbs.cpp
  src/interview/description.cpp
  src/interview/interview.cpp
  src/interview/modem.cpp
  src/interview/opening.cpp
  src/interview/personal.cpp)

set(GRELM_DOOR_SOURCES
  src/door/call_forms.cpp
  src/door/call_log.cpp
  src/door/caller_charset.cpp
  src/door/caller_time.cpp
  src/door/connection.cpp
  src/door/drop_file.cpp
  src/door/options.cpp
  src/door/telnet.cpp)

set(GRELM_LAYERS_DIR ${PROJECT_BINARY_DIR}/layers)

# `target`'s public include folder: ${GRELM_LAYERS_DIR}/<layer>, where <path> (relative to src/)
# is a link to the same path in the sources. A directory links whole; files link one by one.
function(grelm_layer_includes target layer)
  set(root ${GRELM_LAYERS_DIR}/${layer})
  foreach(path ${ARGN})
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

add_library(grelm_console STATIC ${GRELM_CONSOLE_SOURCES})
grelm_layer_includes(grelm_console console console)

add_library(grelm_record INTERFACE)
grelm_layer_includes(grelm_record record record)

# Shared by the form writer and the office's reader (grelm-form), so that they cannot drift apart.
add_library(grelm_form_layout INTERFACE)
grelm_layer_includes(grelm_form_layout form_layout form/form_layout.h)
target_link_libraries(grelm_form_layout INTERFACE grelm_record)

# The calls a form file makes, which the door's call folders use too; each platform defines them.
add_library(grelm_file_layer INTERFACE)
grelm_layer_includes(grelm_file_layer file_layer form/file_layer.h)

add_library(grelm_form STATIC ${GRELM_FORM_SOURCES})
grelm_layer_includes(grelm_form form form)
target_link_libraries(grelm_form PUBLIC grelm_console grelm_record grelm_form_layout grelm_file_layer)

add_library(grelm_interview STATIC ${GRELM_INTERVIEW_SOURCES})
grelm_layer_includes(grelm_interview interview interview)
target_link_libraries(grelm_interview PUBLIC grelm_console grelm_record grelm_form)

# The door: its drop files, options, telnet, caller's time and per-call form folders, headless; the
# connections are each platform's (src/door/posix).
add_library(grelm_door STATIC ${GRELM_DOOR_SOURCES})
grelm_layer_includes(grelm_door door door)
target_link_libraries(grelm_door PUBLIC grelm_console grelm_file_layer)

# What a program links beside the core and its platform: the real file layer and no observer
# (the shipped program and the unit tests), or the tests' hooks (tests/support/test_hooks.cpp).
add_library(grelm_release_hooks STATIC src/release_hooks.cpp)
target_link_libraries(grelm_release_hooks PUBLIC grelm_console grelm_form)

# The tests' fault injector for the form file's calls, beside the other test hooks: the unit
# tests' and grelm_hooked's, never the shipped program's.
if(GRELM_TESTS)
  add_library(grelm_fault_injection STATIC tests/support/faulty_file_layer.cpp)
  target_include_directories(grelm_fault_injection PUBLIC tests)
  target_link_libraries(grelm_fault_injection PUBLIC grelm_form grelm_warnings)
endif()

# The build-time version, for --version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/version.h @ONLY)
add_library(grelm_version INTERFACE)
target_include_directories(grelm_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
