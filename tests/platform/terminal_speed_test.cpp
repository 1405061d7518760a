#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "console/key_decoder.h"
#include "platform/posix/terminal_mode.h"

namespace grelm::posix {
namespace {

// A pseudo-terminal pair; the slave stands for the line.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void SetSpeeds(speed_t input, speed_t output) const {
    termios settings{};
    ASSERT_EQ(tcgetattr(slave, &settings), 0);
    ASSERT_EQ(cfsetispeed(&settings, input), 0);
    ASSERT_EQ(cfsetospeed(&settings, output), 0);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &settings), 0);
  }
};

TEST(TerminalSpeed, TheLinesSpeedAsTermiosHasIt) {
  const struct {
    speed_t input;
    speed_t output;
    long bits;
  } cases[] = {
      {B300, B300, 300},
      {B1200, B1200, 1200},
      {B2400, B2400, 2400},
      {B38400, B38400, 38400},
      // An input speed of 0 follows the output speed.
      {B0, B1200, 1200},
  };
  for (const auto& c : cases) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    pty.SetSpeeds(c.input, c.output);
    EXPECT_EQ(TerminalSpeed(pty.slave), c.bits) << c.bits;
  }
}

TEST(TerminalSpeed, APseudoTerminalLeftAloneIsFastAndAPipeHasNone) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  EXPECT_EQ(EscWaitAtSpeed(TerminalSpeed(pty.slave)), kEscWait);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(TerminalSpeed(fds[0]), 0);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace grelm::posix
