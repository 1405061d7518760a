#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <stdexcept>

namespace {

void Throw() { throw std::runtime_error("the form went missing"); }
void EscapeFromNoexcept() noexcept { Throw(); }

// The program's own handler stands where GCC's verbose one was: it says what the exception says
// and aborts, so the crash handler still gets its turn.
TEST(TerminateHandler, SaysWhatTheExceptionSaysAndAborts) {
#if defined(__GLIBCXX__)
  EXPECT_EXIT(EscapeFromNoexcept(), testing::KilledBySignal(SIGABRT),
              "terminate called after throwing an exception\n  what\\(\\):  the form went missing\n");
  EXPECT_EXIT(std::terminate(), testing::KilledBySignal(SIGABRT),
              "terminate called without an active exception");
#else
  GTEST_SKIP() << "GCC's standard library only";
#endif
}

}  // namespace
