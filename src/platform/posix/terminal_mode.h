#pragma once
#include <termios.h>

#include <string_view>

namespace grelm::posix {

// The terminal's mode: taken for the run, handed back before a stop and at the end, and a copy
// that a crash handler can put back without help.
class TerminalMode {
 public:
  // `ending` tells whether an end of the run is pending: a change of mode then waits for nothing.
  explicit TerminalMode(bool (*ending)() = nullptr) : ending_(ending) {}

  // Takes the program's mode on `in` when it is a terminal. Output processing is switched off only
  // when `out` is that same terminal; another terminal (`| tee`) keeps its own. Writes nothing.
  void Take(int in, int out);
  bool IsTerminal() const { return haveSaved_; }
  // The terminal's line speed as TerminalSpeed gives it, from the settings taken: no call.
  long Speed() const;
  // The terminal belongs to another process group now (the job was stopped and the shell took
  // it back): a change of mode would stop the program with SIGTTOU until it is in front again.
  bool InBackground() const;

  // Hands the terminal back as it was. `now`: without waiting for queued output to drain, for an
  // end whose output is stuck. From the background it leaves the terminal alone: the shell that
  // has it keeps its own mode.
  void Release(bool now);
  // Takes the program's mode again after a stop; from the background it waits (stopped) until the
  // program is in front again, unless an end is pending.
  void Retake();

 private:
  int SetAttributes(int when, const termios& settings) const;

  bool (*ending_)();
  int in_ = -1;
  bool haveSaved_ = false;
  bool inProgramMode_ = false;
  termios saved_{};
  termios program_{};
};

// The line speed of the terminal on `fd` in bits per second: its input speed, or its output speed
// where the input speed is left to follow it; 0 when `fd` is no terminal or the speed is not
// known. A pseudo-terminal reports whatever it was set to (38400 unless someone set it).
long TerminalSpeed(int fd);

// Arms the crash handler's restore: `bytes` go to `out` (when it is a terminal, else -1) before
// the saved settings are put back on the terminal of the last Take.
void ArmEmergencyScreen(int out, std::string_view bytes);
void DisarmEmergency();
// Async-signal-safe: writes the armed bytes and puts the saved settings back at once.
void EmergencyRestore();

}  // namespace grelm::posix
