# The native Windows console build (cross-built with cmake/toolchains/mingw-w64-x86_64.cmake).
# The portable core is the same; the terminal, the character set and the form file's system
# calls come from src/platform/windows. One self-contained grelm.exe: the C and C++ runtimes are
# linked in, so it imports only Windows' own DLLs.
set(GRELM_WINDOWS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/windows)
# Windows 10's console API (virtual-terminal mode); no min/max macros in the way of std::.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

file(GLOB CONSOLE_SOURCES CONFIGURE_DEPENDS src/console/*.cpp)
list(REMOVE_ITEM CONSOLE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/console/posix_terminal.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/console/charset.cpp)
add_library(grelm_console STATIC ${CONSOLE_SOURCES}
  ${GRELM_WINDOWS_DIR}/charset_windows.cpp
  ${GRELM_WINDOWS_DIR}/console_keys.cpp)
target_include_directories(grelm_console PUBLIC src)

add_library(grelm_form STATIC
  src/form/form_writer.cpp
  src/form/submission.cpp
  src/form/file_layer.cpp
  ${GRELM_WINDOWS_DIR}/file_layer_windows.cpp
  ${GRELM_WINDOWS_DIR}/form_file_windows.cpp)
target_link_libraries(grelm_form PUBLIC grelm_console)

file(GLOB INTERVIEW_SOURCES CONFIGURE_DEPENDS src/interview/*.cpp)
add_library(grelm_interview STATIC ${INTERVIEW_SOURCES})
target_link_libraries(grelm_interview PUBLIC grelm_console grelm_form)

add_library(grelm_windows STATIC ${GRELM_WINDOWS_DIR}/windows_console.cpp)
target_link_libraries(grelm_windows PUBLIC grelm_console)

add_executable(grelm ${GRELM_WINDOWS_DIR}/main_windows.cpp)
target_link_libraries(grelm PRIVATE grelm_interview grelm_windows)
target_link_options(grelm PRIVATE -static)
install(TARGETS grelm RUNTIME DESTINATION bin)

if(GRELM_TESTS)
  enable_testing()
  if(NOT GRELM_GTEST_SOURCE)
    set(GRELM_GTEST_SOURCE /usr/src/googletest)
  endif()
  include(cmake/gtest_source.cmake)
  include(GoogleTest)
  # The headless suites that need no POSIX calls (nor iconv: the console here is UTF-8 only), the fuzz checks, and the Windows back end's own.
  file(GLOB WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS
    tests/console/*_test.cpp
    tests/interview/*_test.cpp
    tests/windows/*_test.cpp
    fuzz/fuzz_*.cpp)
  list(REMOVE_ITEM WINDOWS_TEST_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/console/tty_display_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/console/charset_test.cpp)
  add_executable(grelm_tests ${WINDOWS_TEST_SOURCES})
  target_include_directories(grelm_tests PRIVATE tests fuzz)
  target_link_libraries(grelm_tests PRIVATE grelm_interview grelm_windows GTest::gtest GTest::gtest_main)
  target_link_options(grelm_tests PRIVATE -static)
  target_compile_definitions(grelm_tests PRIVATE
    GRELM_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    GRELM_FUZZ_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz"
    # The scripted runs name the hang-up by its POSIX number, which Windows' C library lacks.
    SIGHUP=1)
  # One CTest entry for the whole program: discovering the tests would run it under wine once more.
  add_test(NAME windows.unit COMMAND grelm_tests)
endif()
