# Applied once every target exists: the warning sets and the program's link mode.

function(grelm_apply_warnings dir strictness)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE ${strictness})
    endif()
  endforeach()
endfunction()

grelm_apply_warnings(${PROJECT_SOURCE_DIR} grelm_strict_warnings)
if(GRELM_TESTS)
  grelm_apply_warnings(${PROJECT_SOURCE_DIR}/tests grelm_warnings)
endif()
if(GRELM_FUZZ)
  grelm_apply_warnings(${PROJECT_SOURCE_DIR}/fuzz grelm_warnings)
endif()

# valgrind's memcheck cannot see the heap of a static program (its allocator is linked in), so the
# tests check the same program linked against the shared libraries too.
if(GRELM_TESTS AND NOT GRELM_LINK_MODE STREQUAL "dynamic")
  get_target_property(grelm_sources grelm SOURCES)
  add_executable(grelm_dynamic ${grelm_sources})
  target_link_libraries(grelm_dynamic PRIVATE
    grelm_interview ${GRELM_DOOR_PLATFORM} ${GRELM_PLATFORM} grelm_release_hooks grelm_version grelm_strict_warnings)
endif()

foreach(program grelm grelm_hooked)
  if(TARGET ${program})
    if(GRELM_LINK_MODE STREQUAL "static-pie")
      target_link_options(${program} PRIVATE -static-pie)
      if(GRELM_HAVE_RELR)
        target_link_options(${program} PRIVATE LINKER:-z,pack-relative-relocs)
      endif()
    elseif(GRELM_LINK_MODE STREQUAL "static")
      target_link_options(${program} PRIVATE -static)
    endif()
  endif()
endforeach()
