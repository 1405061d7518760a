# The native Windows console build (cross-built with cmake/toolchains/mingw-w64-x86_64.cmake).
# The portable core is the one of cmake/GrelmSources.cmake; the terminal, the character set and
# the form file's system calls come from src/platform/windows. One self-contained grelm.exe: the
# C and C++ runtimes are linked in, so it imports only Windows' own DLLs.
# Windows 10's console API (virtual-terminal mode); no min/max macros in the way of std::.
set(GRELM_WINDOWS_DEFINITIONS _WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

add_library(grelm_windows STATIC
  src/platform/windows/charset_windows.cpp
  src/platform/windows/console_keys.cpp
  src/platform/windows/entry.cpp
  src/platform/windows/file_layer_windows.cpp
  src/platform/windows/form_file_windows.cpp
  src/platform/windows/link_terminal.cpp
  src/platform/windows/serial_line.cpp
  src/platform/windows/windows_console.cpp)
grelm_layer_includes(grelm_windows windows platform/windows)
target_compile_definitions(grelm_windows PUBLIC ${GRELM_WINDOWS_DEFINITIONS})
target_link_libraries(grelm_windows PUBLIC grelm_console grelm_form ntdll advapi32)
# The form writer's file and the key reader's character set are the platform's; their headers
# stay out of the core's reach.
target_link_libraries(grelm_form INTERFACE "$<LINK_ONLY:grelm_windows>")
target_link_libraries(grelm_file_layer INTERFACE "$<LINK_ONLY:grelm_windows>")
set(GRELM_PLATFORM grelm_windows)
# The door: an inherited telnet socket, or --stdio's redirected standard handles.
add_library(grelm_door_windows STATIC src/door/windows/door_start.cpp)
target_link_libraries(grelm_door_windows PUBLIC grelm_door grelm_windows ws2_32)
set(GRELM_DOOR_PLATFORM grelm_door_windows)

# Called once the program exists.
function(grelm_windows_targets)
  # No link time in the PE header (and so a fixed checksum): the same source gives the same bytes.
  target_link_options(grelm PRIVATE -static -Wl,--no-insert-timestamp)
  if(NOT GRELM_TESTS)
    return()
  endif()
  if(NOT GRELM_GTEST_SOURCE)
    set(GRELM_GTEST_SOURCE /usr/src/googletest)
  endif()
  include(${PROJECT_SOURCE_DIR}/cmake/gtest_source.cmake)
  include(GoogleTest)
  include(${PROJECT_SOURCE_DIR}/tests/test_sources.cmake)
  add_executable(grelm_tests ${GRELM_PORTABLE_TEST_SOURCES}
    tests/windows/call_forms_windows_test.cpp
    tests/windows/console_keys_test.cpp
    tests/windows/form_file_windows_test.cpp
    tests/windows/windows_console_test.cpp)
  target_include_directories(grelm_tests PRIVATE tests fuzz)
  target_link_libraries(grelm_tests PRIVATE
    grelm_interview grelm_door grelm_windows grelm_release_hooks grelm_fault_injection GTest::gtest GTest::gtest_main)
  target_link_options(grelm_tests PRIVATE -static)
  target_compile_definitions(grelm_tests PRIVATE
    GRELM_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    GRELM_FUZZ_DIR="${PROJECT_SOURCE_DIR}/fuzz"
    # The scripted runs name the hang-up by its POSIX number, which Windows' C library lacks.
    SIGHUP=1)
  # One CTest entry for the whole program: discovering the tests would run it under wine once more.
  add_test(NAME windows.unit COMMAND grelm_tests)
  # The program with the tests' hooks (tests/support/test_hooks.cpp), for the door's tests under
  # wine that need the form's writes slowed.
  add_executable(grelm_hooked src/main.cpp src/terminate_handler.cpp tests/support/test_hooks.cpp)
  target_include_directories(grelm_hooked PRIVATE tests)
  target_link_libraries(grelm_hooked PRIVATE
    grelm_interview ${GRELM_DOOR_PLATFORM} ${GRELM_PLATFORM} grelm_fault_injection grelm_version)
  target_link_options(grelm_hooked PRIVATE -static)
  # The BBS that starts the door in the door's tests under wine (tests/windows/test_windows_door.py).
  add_executable(standin_bbs tests/windows/standin_bbs.cpp)
  target_compile_definitions(standin_bbs PRIVATE ${GRELM_WINDOWS_DEFINITIONS})
  target_link_options(standin_bbs PRIVATE -static -municode)
  target_link_libraries(standin_bbs PRIVATE ws2_32)
endfunction()
