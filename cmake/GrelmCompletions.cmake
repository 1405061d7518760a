# The shell completions of grelm and grelm-form for bash, zsh and fish, made at build time by
# tools/completions/make_completions.cpp from the programs' own option tables, and installed
# where Debian's shells look for them. A build for another machine (cross) makes the generator
# with the build machine's own compiler: it runs here, not there.
include(GNUInstallDirs)

set(GRELM_COMPLETIONS_DIR ${PROJECT_BINARY_DIR}/completions)
set(GRELM_COMPLETIONS
  ${GRELM_COMPLETIONS_DIR}/bash/grelm ${GRELM_COMPLETIONS_DIR}/bash/grelm-form
  ${GRELM_COMPLETIONS_DIR}/zsh/_grelm ${GRELM_COMPLETIONS_DIR}/zsh/_grelm-form
  ${GRELM_COMPLETIONS_DIR}/fish/grelm.fish ${GRELM_COMPLETIONS_DIR}/fish/grelm-form.fish)
set(generator_source ${PROJECT_SOURCE_DIR}/tools/completions/make_completions.cpp)
set(tables ${PROJECT_SOURCE_DIR}/src/door/options.h ${PROJECT_SOURCE_DIR}/src/door/caller_charset.h
  ${PROJECT_SOURCE_DIR}/src/door/drop_file.h ${PROJECT_SOURCE_DIR}/src/office/command_line.h)

# The generator sees the two tables only (and the declarations grelm's table names its values by).
add_library(grelm_completion_tables INTERFACE)
grelm_layer_includes(grelm_completion_tables completions door/options.h door/caller_charset.h door/drop_file.h
  office/command_line.h)
if(CMAKE_CROSSCOMPILING)
  find_program(GRELM_HOST_CXX NAMES c++ g++ clang++ DOC "The build machine's C++ compiler (C++20)")
  if(NOT GRELM_HOST_CXX)
    message(FATAL_ERROR "The shell completions' generator needs the build machine's C++ compiler: -DGRELM_HOST_CXX=")
  endif()
  set(generator ${PROJECT_BINARY_DIR}/make_completions)
  add_custom_command(OUTPUT ${generator}
    COMMAND ${GRELM_HOST_CXX} -std=c++20 -O1 -I${GRELM_LAYERS_DIR}/completions ${generator_source} -o ${generator}
    DEPENDS ${generator_source} ${tables}
    COMMENT "Building the shell completions' generator for the build machine" VERBATIM)
  set(generator_depends ${generator})
else()
  add_executable(make_completions ${generator_source})
  target_link_libraries(make_completions PRIVATE grelm_completion_tables)
  set(generator $<TARGET_FILE:make_completions>)
  set(generator_depends make_completions)
endif()

add_custom_command(OUTPUT ${GRELM_COMPLETIONS}
  COMMAND ${generator} ${GRELM_COMPLETIONS_DIR}
  DEPENDS ${generator_depends} ${tables}
  COMMENT "Writing the shell completions" VERBATIM)
add_custom_target(grelm_completions ALL DEPENDS ${GRELM_COMPLETIONS})

install(FILES ${GRELM_COMPLETIONS_DIR}/bash/grelm ${GRELM_COMPLETIONS_DIR}/bash/grelm-form
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${GRELM_COMPLETIONS_DIR}/zsh/_grelm ${GRELM_COMPLETIONS_DIR}/zsh/_grelm-form
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${GRELM_COMPLETIONS_DIR}/fish/grelm.fish ${GRELM_COMPLETIONS_DIR}/fish/grelm-form.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
