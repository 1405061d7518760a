# grelm-form, the admissions office's reader: checks forms exactly and turns them into JSON and
# CSV. It sees the form's layout (the writer's own table), the console's code page 437 glyphs
# and its own folder; the platform's few file calls are in src/office/form_sources.cpp.
add_library(grelm_office STATIC
  src/office/form_check.cpp
  src/office/form_output.cpp
  src/office/form_sources.cpp)
grelm_layer_includes(grelm_office office office)
target_link_libraries(grelm_office PUBLIC grelm_form_layout grelm_console)

add_executable(grelm-form src/office/main.cpp)
target_link_libraries(grelm-form PRIVATE grelm_office grelm_version)
if(WIN32)
  target_compile_definitions(grelm_office PUBLIC ${GRELM_WINDOWS_DEFINITIONS})
  target_link_options(grelm-form PRIVATE -static)
elseif(GRELM_LINK_MODE STREQUAL "static-pie")
  target_link_options(grelm-form PRIVATE -static-pie)
elseif(GRELM_LINK_MODE STREQUAL "static")
  target_link_options(grelm-form PRIVATE -static)
endif()

# The program and its manual page (compressed where gzip is at hand, as for grelm's).
include(GNUInstallDirs)
install(TARGETS grelm-form RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
find_program(GRELM_GZIP gzip)
if(GRELM_GZIP AND NOT WIN32)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/grelm-form.1.gz
    COMMAND ${GRELM_GZIP} -9nc ${PROJECT_SOURCE_DIR}/man/grelm-form.1 > ${PROJECT_BINARY_DIR}/grelm-form.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/man/grelm-form.1 VERBATIM)
  add_custom_target(grelm_form_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/grelm-form.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/grelm-form.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
elseif(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/man/grelm-form.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
