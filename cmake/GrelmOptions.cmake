# Build options, warnings and the flags that make the release program small, fast to start and
# reproducible. Included before the targets; GrelmTargets.cmake applies them afterwards.

option(GRELM_WERROR "Treat compiler warnings as errors (on in CI and the presets)" OFF)
option(GRELM_DYNAMIC "Link the program against the shared C and C++ libraries (distribution packages)" OFF)

# Every object may end up in a position-independent executable.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# The same source built in any directory gives the same bytes: paths in __FILE__, debug
# information and assertions are written relative to the source tree.
add_compile_options(
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")

# On a 32-bit system (armhf) file offsets and inode numbers are 64 bits too: otherwise a stat of a
# file on a large file system fails with EOVERFLOW, and the office's walk would call it unreadable.
if(NOT WIN32)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()

# The distribution build takes the hardening Debian's own packages get: checked string and memory
# functions where the size is known, and every relocation resolved and made read-only at start.
# A level the distribution already sets (its flags, or its compiler's default) is its choice and
# stays; only where none is set does the build ask for level 2.
if(GRELM_DYNAMIC)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_cxx_source_compiles("#ifndef _FORTIFY_SOURCE
#error no _FORTIFY_SOURCE
#endif
int main() { return 0; }" GRELM_FORTIFY_GIVEN)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT GRELM_FORTIFY_GIVEN)
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# The warning set of the project. The program's own code also takes -Wconversion; the tests and
# the fuzz targets, which mix in GoogleTest and random engines, do without it.
add_library(grelm_warnings INTERFACE)
target_compile_options(grelm_warnings INTERFACE -Wall -Wextra -Wshadow -Wpedantic)
# g++ 12 at -O2 reports -Wrestrict inside std::string for plain assignments of literals (GCC bug
# 105651, fixed in 13); the diagnostic is wrong there, so it is off for that compiler only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(grelm_warnings INTERFACE -Wno-restrict)
endif()
if(GRELM_WERROR)
  target_compile_options(grelm_warnings INTERFACE -Werror)
endif()
add_library(grelm_strict_warnings INTERFACE)
target_link_libraries(grelm_strict_warnings INTERFACE grelm_warnings)
target_compile_options(grelm_strict_warnings INTERFACE -Wconversion)
# clang's -Wconversion also takes in -Wsign-conversion, which g++ leaves out in C++; the set is
# the same for both compilers.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(grelm_strict_warnings INTERFACE -Wno-sign-conversion)
endif()

# The release program links statically: no shared libraries to load at start-up. As a static
# PIE, not plain -static: a static non-PIE binary sorts all its unwind tables at its first throw,
# and every run ends by throwing its exit. A C library without rcrt1.o (armhf) cannot make a
# static PIE; there the program is plain static.
set(GRELM_LINK_MODE dynamic)
if(NOT GRELM_DYNAMIC AND (GRELM_SANITIZE OR GRELM_FUZZ))
  message(STATUS "grelm: the sanitizers need the shared libraries; linking dynamically")
elseif(NOT GRELM_DYNAMIC)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  check_cxx_source_compiles("#include <string>
int main(int argc, char**) { return static_cast<int>(std::string(argc, 'x').size()); }"
    GRELM_HAVE_STATIC_PIE)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(GRELM_HAVE_STATIC_PIE)
    set(GRELM_LINK_MODE static-pie)
    # The static PIE relocates itself before main: packed relative relocations (RELR) take a
    # fraction of the entries and of the start's work. Only where the linker packs them and the C
    # library's start-up reads them, which a program that runs tells.
    include(CheckCXXSourceRuns)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie LINKER:-z,pack-relative-relocs)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    check_cxx_source_runs("#include <string>
static const char* const kWords[] = {\"a\", \"bc\", \"def\"};
int main(int argc, char**) { return std::string(kWords[argc + 1]).size() == 3 ? 0 : 1; }"
      GRELM_HAVE_RELR)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_FLAGS)
  else()
    set(GRELM_LINK_MODE static)
  endif()
endif()
message(STATUS "grelm: linking the program ${GRELM_LINK_MODE}")

# The static program's start-up, up to its first prompt, runs a small part of its text, but the
# kernel maps the page-cached program 64 kB around each page touched: spread over the text, the
# start-up makes all of it resident. cmake/start-order.ld (written by tools/start_order.py from
# a profile) puts that code first, each function in a section of its own so that it can be
# placed; sections nothing refers to are left out. The script is part of the source: the program
# is the same bytes wherever it is built.
set(GRELM_START_ORDER "")
if(NOT WIN32 AND GRELM_LINK_MODE MATCHES "^static")
  add_compile_options(-ffunction-sections -fdata-sections)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fPIE -ffunction-sections")
  set(CMAKE_REQUIRED_LINK_OPTIONS -${GRELM_LINK_MODE} LINKER:--gc-sections
    "LINKER:-T,${PROJECT_SOURCE_DIR}/cmake/start-order.ld")
  check_cxx_source_compiles("#include <string>
int main(int argc, char**) { return static_cast<int>(std::string(argc, 'x').size()); }"
    GRELM_HAVE_START_ORDER)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(GRELM_HAVE_START_ORDER)
    set(GRELM_START_ORDER ${PROJECT_SOURCE_DIR}/cmake/start-order.ld)
  endif()
endif()
set(GRELM_LINK_MODE_USED ${GRELM_LINK_MODE} CACHE INTERNAL "How the program is linked")
