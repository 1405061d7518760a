# grelm-form, the admissions office's reader: checks forms exactly and turns them into JSON and
# CSV. It sees the form's layout (the writer's own table), the console's code page 437 glyphs
# and its own folder; the platform's few file calls are in src/office/form_sources.cpp.
add_library(grelm_office STATIC
  src/office/command_line.cpp
  src/office/form_check.cpp
  src/office/form_output.cpp
  src/office/form_sources.cpp)
grelm_layer_includes(grelm_office office office)
target_link_libraries(grelm_office PUBLIC grelm_form_layout grelm_console)

add_executable(grelm-form src/office/main.cpp)
target_link_libraries(grelm-form PRIVATE grelm_office grelm_version)
if(WIN32)
  target_compile_definitions(grelm_office PUBLIC ${GRELM_WINDOWS_DEFINITIONS})
  # No link time in the PE header, as for grelm.exe: the same source gives the same bytes.
  target_link_options(grelm-form PRIVATE -static -Wl,--no-insert-timestamp)
elseif(GRELM_LINK_MODE STREQUAL "static-pie")
  target_link_options(grelm-form PRIVATE -static-pie)
elseif(GRELM_LINK_MODE STREQUAL "static")
  target_link_options(grelm-form PRIVATE -static)
endif()
# Installed and packaged with grelm: see GRELM_PROGRAMS in GrelmPackaging.cmake.
