// What the program does when an exception escapes where none may (std::terminate). GCC's own
// handler names the exception's type, which takes the C++ demangler and its printing into every
// static program; this one says what the exception says, then aborts as that one does, and the
// crash handler hands the terminal back on the way.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#if defined(__GLIBCXX__)
namespace {

void Say(const char* text) { std::fwrite(text, 1, std::strlen(text), stderr); }

}  // namespace

namespace __gnu_cxx {

// Defined here, the library's own is never linked in: it is the handler the library starts with.
void __verbose_terminate_handler() {
  static bool terminating = false;
  if (terminating) {
    Say("terminate called recursively\n");
    std::abort();
  }
  terminating = true;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      Say("terminate called after throwing an exception\n  what():  ");
      Say(e.what());
      Say("\n");
    } catch (...) {
      Say("terminate called after throwing an exception\n");
    }
  } else {
    Say("terminate called without an active exception\n");
  }
  std::abort();
}

}  // namespace __gnu_cxx
#endif
