# The headless suites every platform's build runs (no POSIX calls, no iconv), and the fuzz
# targets' checks over the seed corpus and every kept crash input. tests/CMakeLists.txt adds the
# POSIX-only suites, cmake/windows.cmake the Windows back end's.
set(GRELM_PORTABLE_TEST_SOURCES
  tests/console/ansi_bbs_screen_test.cpp
  tests/console/console_test.cpp
  tests/console/cp437_test.cpp
  tests/console/dumb_display_test.cpp
  tests/console/fuzz_regression_test.cpp
  tests/console/key_decoder_test.cpp
  tests/console/line_editor_test.cpp
  tests/console/plain_display_test.cpp
  tests/console/reply_parser_test.cpp
  tests/console/run_test.cpp
  tests/console/screen_model_test.cpp
  tests/console/terminal_profile_test.cpp
  tests/console/where_test.cpp
  tests/interview/bbs_test.cpp
  tests/interview/description_test.cpp
  tests/interview/modem_test.cpp
  tests/interview/opening_test.cpp
  tests/interview/personal_test.cpp
  tests/interview/whole_run_test.cpp
  fuzz/fuzz_key_decoder.cpp
  fuzz/fuzz_line_editor.cpp
  fuzz/fuzz_number.cpp
  fuzz/fuzz_reply.cpp)
list(TRANSFORM GRELM_PORTABLE_TEST_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
