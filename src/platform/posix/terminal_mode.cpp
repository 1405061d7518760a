#include "platform/posix/terminal_mode.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace grelm::posix {
namespace {

// Written before the program's mode is taken, read by the crash handler.
termios gEmergencyTermios{};
volatile sig_atomic_t gEmergencyArmed = 0;
int gEmergencyIn = -1;
int gEmergencyOut = -1;
const char* gEmergencyBytes = nullptr;
std::size_t gEmergencyLength = 0;

bool SameTerminal(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev &&
         S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode);
}

long BitsPerSecond(speed_t speed) {
  struct Row {
    speed_t speed;
    long bits;
  };
  static constexpr Row kSpeeds[] = {
      {B50, 50},         {B75, 75},     {B110, 110},   {B134, 134},     {B150, 150},
      {B200, 200},       {B300, 300},   {B600, 600},   {B1200, 1200},   {B1800, 1800},
      {B2400, 2400},     {B4800, 4800}, {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
#ifdef B57600
      {B57600, 57600},
#endif
#ifdef B115200
      {B115200, 115200},
#endif
#ifdef B230400
      {B230400, 230400},
#endif
  };
  for (const Row& row : kSpeeds) {
    if (row.speed == speed) return row.bits;
  }
  // Faster than any row: as fast as the fastest, as far as the waits go.
  return speed == B0 ? 0 : 38400;
}

long SpeedOf(const termios& settings) {
  const speed_t input = cfgetispeed(&settings);
  return BitsPerSecond(input != B0 ? input : cfgetospeed(&settings));
}

}  // namespace

long TerminalSpeed(int fd) {
  termios settings{};
  if (!isatty(fd) || tcgetattr(fd, &settings) != 0) return 0;
  return SpeedOf(settings);
}

long TerminalMode::Speed() const { return haveSaved_ ? SpeedOf(saved_) : 0; }

int TerminalMode::SetAttributes(int when, const termios& settings) const {
  int result;
  do {
    result = tcsetattr(in_, when, &settings);
    if (result != 0 && errno == EINTR && ending_ && ending_()) {
      // Back from a stop in the background only because an end came (the shell's `kill %1`
      // sends SIGCONT after the signal): trying again would only stop the program once more.
      if (InBackground()) return result;
      // Waiting for the output to drain may be what an ending signal interrupted: then at once.
      when = TCSANOW;
    }
  } while (result != 0 && errno == EINTR);
  return result;
}

bool TerminalMode::InBackground() const {
  if (!haveSaved_) return false;
  const pid_t front = tcgetpgrp(in_);
  return front > 0 && front != getpgrp();
}

void TerminalMode::Take(int in, int out) {
  in_ = in;
  haveSaved_ = isatty(in) && tcgetattr(in, &saved_) == 0;
  if (!haveSaved_) return;
  const bool sameTerminal = SameTerminal(in, out);
  gEmergencyTermios = saved_;
  gEmergencyIn = in;
  gEmergencyArmed = 1;

  program_ = saved_;
  program_.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // keys one at a time
  program_.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // the program echoes itself
  program_.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // Ctrl+V and Ctrl+O arrive as keys
  program_.c_lflag &= ~static_cast<tcflag_t>(ISIG);    // Ctrl+\, Ctrl+C, Ctrl+Z arrive as bytes: no
                                                       // signal reaches the rest of the group
  program_.c_iflag &= ~static_cast<tcflag_t>(IXON);    // Ctrl+S and Ctrl+Q arrive as keys
  program_.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);  // Enter arrives as CR
  program_.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);                 // 8-bit input
  if (sameTerminal) {
    program_.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the display sends CR LF itself
  }
  program_.c_cc[VMIN] = 1;
  program_.c_cc[VTIME] = 0;
  Retake();
}

void TerminalMode::Retake() {
  if (!haveSaved_) return;
  if (ending_ && ending_() && InBackground()) return;
  // TCSANOW keeps the keys typed while the program started (or was stopped) as type-ahead.
  if (SetAttributes(TCSANOW, program_) == 0) inProgramMode_ = true;
}

void TerminalMode::Release(bool now) {
  if (!haveSaved_ || !inProgramMode_) return;
  if (!InBackground()) SetAttributes(now ? TCSANOW : TCSADRAIN, saved_);
  inProgramMode_ = false;
}

void ArmEmergencyScreen(int out, std::string_view bytes) {
  gEmergencyBytes = bytes.data();
  gEmergencyLength = bytes.size();
  gEmergencyOut = out;
}

void DisarmEmergency() {
  gEmergencyArmed = 0;
  gEmergencyOut = -1;
}

void EmergencyRestore() {
  if (gEmergencyOut >= 0 && gEmergencyBytes != nullptr) {
    [[maybe_unused]] ssize_t n = write(gEmergencyOut, gEmergencyBytes, gEmergencyLength);
    // The shell's next words ("Segmentation fault") go on a line of their own.
    n = write(gEmergencyOut, "\r\n", 2);
  }
  if (gEmergencyArmed) tcsetattr(gEmergencyIn, TCSANOW, &gEmergencyTermios);
}

}  // namespace grelm::posix
