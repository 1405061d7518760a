#pragma once
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/key_source.h"
#include "console/output_sink.h"
#include "console/program.h"
#include "console/run.h"
#include "console/terminal_profile.h"

namespace grelm::windows {

// What a door's connection carries besides the caller's keys, as the link's filter hands it over.
struct LinkBytes {
  std::string data;  // the caller's data bytes
  // Where in `data` an LF or NUL ends the CR before it (the key decoder's FeedEnterEnd).
  std::vector<std::size_t> enterEnds;
  std::string answers;  // the protocol's answers, in the connection's own form
  bool breakRequested = false;
  bool resized = false;
  int width = 0;
  int height = 0;
  void Clear() {
    data.clear();
    enterEnds.clear();
    answers.clear();
    breakRequested = resized = false;
  }
};

// The door's side of the connection: its protocol and the caller's time. Pure: it never reads or
// writes; the terminal holds its answers with the output.
class LinkFilter {
 public:
  virtual ~LinkFilter() = default;
  virtual void Filter(const unsigned char* bytes, std::size_t count, LinkBytes& out) = 0;
  virtual void Encode(std::string_view bytes, std::string& out) = 0;
  virtual bool SizeSettled() const { return true; }
  // The filter holds bytes back that may still be its own (an answer cut by a read's end). When
  // no more come within the Esc wait, they are data after all: Release appends them to a cleared
  // `out`'s data.
  virtual bool Holding() const { return false; }
  virtual void Release(LinkBytes& out) { (void)out; }
  virtual std::optional<std::chrono::steady_clock::time_point> KeyDeadline() const = 0;
  virtual bool CheckTime() = 0;
  virtual bool TimeUp() const = 0;
  virtual void KeyTaken() = 0;
  // The run's closing prompt is shown: the wait for its key may have a bound of its own.
  virtual void ClosingPromptShown() {}
};

struct LinkSetup {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  LinkFilter* filter = nullptr;
  // The caller's line speed in bits per second (0: not known): how long a key's bytes may come apart.
  long lineSpeed = 0;
  TerminalProfile profile = TerminalProfile::AnsiBbs();
  bool dumb = false;  // the plain display of an ASCII caller: no escape sequences
  // Output that makes no progress for this long means the caller stopped reading: a hang-up.
  std::chrono::milliseconds stallLimit{0};
  // The protocol's requests that open the session, written before the first screen.
  std::string opening;
  // How long the first screen waits for the caller's window size.
  std::chrono::milliseconds sizeWait{0};
  // Runs after that wait, before anything is drawn: may change the caller's terminal (`profile`,
  // from the one above) to what the link has learnt meanwhile; `output` is the screen's output.
  std::function<void(OutputSink& output, TerminalProfile& profile)> learnt;
  // `in` (the same handle as `out`) is a serial line: read and written with its own timeouts,
  // its carrier watched, and the BBS's timeouts restored at the end.
  bool serial = false;
};

// The door's whole platform on Windows: the caller's connection (an inherited socket, a serial
// line or redirected standard handles) read by a thread of its own into a bounded buffer, the
// keys decoded on the main thread, BREAK and the hang-up, the caller's time. The BBS's console is
// not the caller's: its Ctrl+C and Ctrl+Break are not BREAK.
std::unique_ptr<ProgramPlatform> MakeLinkProgram(const LinkSetup& setup);

// The bytes a reader thread takes from `handle` at most before the door has looked at them: the
// caller's type-ahead beyond that waits in the connection itself.
inline constexpr std::size_t kReadAhead = 16 * 1024;
// The bound of the keys typed ahead.
inline constexpr std::size_t kTypeAhead = 4096;

}  // namespace grelm::windows
