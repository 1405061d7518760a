// The program as the tests drive it (grelm_hooked): the form file's calls fail where the
// environment says, and the screen model is written out after every update.
//   GRELM_TEST_FAIL            "write:EIO", "fsync:ENOSPC:2", "fsync:EIO:1:1": call, errno name or
//                              number, from which call on, how many (all without); several
//                              separated by commas
//   GRELM_TEST_WRITE_DELAY_MS  a pause before each write of the form
//   GRELM_TEST_SLOW            "mkdir:2000", "fsync:2000:1": call, a pause in milliseconds before
//                              it, and the one call it holds up (all of them without); a slow disk
//   GRELM_TEST_MODEL_DUMP      the file that receives the model's cursor and rows
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/program.h"
#include "form/file_layer.h"
#include "support/faulty_file_layer.h"

namespace grelm {

namespace {

struct NamedCall {
  const char* name;
  FileCall call;
};
constexpr NamedCall kCallNames[] = {
    {"open", FileCall::Open},   {"fstat", FileCall::Fstat},         {"flock", FileCall::Flock},
    {"fcntl", FileCall::Fcntl}, {"ftruncate", FileCall::Ftruncate}, {"write", FileCall::Write},
    {"fsync", FileCall::Fsync}, {"close", FileCall::Close},         {"fchmod", FileCall::Fchmod},
    {"stat", FileCall::Stat},   {"lstat", FileCall::Lstat},         {"record-lock", FileCall::RecordLock},
    {"mkdir", FileCall::Mkdir}, {"unlink", FileCall::Unlink},
};

struct NamedErrno {
  const char* name;
  int error;
};
constexpr NamedErrno kErrnoNames[] = {
    {"EACCES", EACCES},
    {"EAGAIN", EAGAIN},
#ifdef EDQUOT  // not in Windows' C library
    {"EDQUOT", EDQUOT},
#endif
    {"EEXIST", EEXIST},
    {"EINTR", EINTR},
    {"EINVAL", EINVAL},
    {"EIO", EIO},
    {"EISDIR", EISDIR},
    {"ELOOP", ELOOP},
    {"EMFILE", EMFILE},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"EFBIG", EFBIG},
    {"ENFILE", ENFILE},
    {"ENODEV", ENODEV},
    {"ENOENT", ENOENT},
    {"ENOMEM", ENOMEM},
    {"ENOSPC", ENOSPC},
    {"ENOTDIR", ENOTDIR},
    {"ENXIO", ENXIO},
    {"EPERM", EPERM},
    {"EPIPE", EPIPE},
    {"EROFS", EROFS},
    {"ETXTBSY", ETXTBSY},
    {"EWOULDBLOCK", EWOULDBLOCK},
#ifdef ENOMEDIUM
    {"ENOMEDIUM", ENOMEDIUM},
#endif
#ifdef EMEDIUMTYPE
    {"EMEDIUMTYPE", EMEDIUMTYPE},
#endif
};

// "call:ERRNO", "call:ERRNO:from" or "call:ERRNO:from:times"; an errno may also be given as its
// number. Unknown items are ignored: the hooks serve the tests, which check their own effect.
void AddFault(FaultyFileLayer& layer, std::string_view item) {
  const std::size_t colon = item.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view callName = item.substr(0, colon);
  std::string_view rest = item.substr(colon + 1);
  int from = 1;
  int times = -1;
  if (const std::size_t second = rest.find(':'); second != std::string_view::npos) {
    std::string_view numbers = rest.substr(second + 1);
    rest = rest.substr(0, second);
    if (const std::size_t third = numbers.find(':'); third != std::string_view::npos) {
      times = std::atoi(std::string(numbers.substr(third + 1)).c_str());
      numbers = numbers.substr(0, third);
    }
    from = std::atoi(std::string(numbers).c_str());
  }
  int error = 0;
  for (const NamedErrno& e : kErrnoNames) {
    if (rest == e.name) error = e.error;
  }
  if (error == 0) error = std::atoi(std::string(rest).c_str());
  for (const NamedCall& c : kCallNames) {
    if (callName == c.name && error > 0) layer.Fail(c.call, error, from > 0 ? from : 1, times);
  }
}

// Sleeps, but gives way at once to a signal so that an end it requests is not held up.
void Pause(long milliseconds) {
  timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&delay, nullptr);
}

// A slow disk takes its time whatever signal comes meanwhile.
void PauseWhole(long milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

struct SlowCall {
  FileCall call;
  long milliseconds;
  int number;  // 0: every one
  bool whole = true;
};

// "call:milliseconds" or "call:milliseconds:number", as for the faults.
std::vector<SlowCall> SlowCalls(std::string_view list) {
  std::vector<SlowCall> slow;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string item(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    const std::string rest = item.substr(colon + 1);
    const std::size_t second = rest.find(':');
    const long milliseconds = std::atol(rest.substr(0, second).c_str());
    const int number = second == std::string::npos ? 0 : std::atoi(rest.substr(second + 1).c_str());
    for (const NamedCall& c : kCallNames) {
      if (item.compare(0, colon, c.name) == 0 && std::strlen(c.name) == colon && milliseconds > 0) {
        slow.push_back({c.call, milliseconds, number});
      }
    }
  }
  return slow;
}

FaultyFileLayer& HookedLayer() {
  static FileLayer real;
  static FaultyFileLayer layer(real);
  if (const char* faults = std::getenv("GRELM_TEST_FAIL")) {
    std::string_view list = faults;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      AddFault(layer, list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  std::vector<SlowCall> slow;
  if (const char* delay = std::getenv("GRELM_TEST_WRITE_DELAY_MS")) {
    const long milliseconds = std::atol(delay);
    if (milliseconds > 0) slow.push_back({FileCall::Write, milliseconds, 0, false});
  }
  if (const char* calls = std::getenv("GRELM_TEST_SLOW")) {
    for (const SlowCall& call : SlowCalls(calls)) slow.push_back(call);
  }
  if (!slow.empty()) {
    layer.before = [slow](FileCall call, int number) {
      for (const SlowCall& s : slow) {
        if (s.call != call || (s.number != 0 && s.number != number)) continue;
        if (s.whole) {
          PauseWhole(s.milliseconds);
        } else {
          Pause(s.milliseconds);
        }
      }
    };
  }
  return layer;
}

// After every update the model's rows and cursor go to the file named by GRELM_TEST_MODEL_DUMP,
// so a terminal test can compare what the terminal shows with the model.
class ModelDump : public Display {
 public:
  ModelDump(Display& inner, const ScreenModel& screen, std::string path)
      : inner_(inner), screen_(screen), path_(std::move(path)) {}
  void OnPut(std::uint8_t ch) override { inner_.OnPut(ch); }
  void OnLineBreak() override { inner_.OnLineBreak(); }
  void OnBeforeScroll() override { inner_.OnBeforeScroll(); }
  void OnBeforeClear() override { inner_.OnBeforeClear(); }
  void SizeForClear(int& width, int& height) override { inner_.SizeForClear(width, height); }
  void Bell() override { inner_.Bell(); }
  void EntryBegins() override { inner_.EntryBegins(); }
  void EntryEnds(std::string_view text) override { inner_.EntryEnds(text); }
  void Redraw() override { inner_.Redraw(); }
  void Sync() override {
    inner_.Sync();
    std::string temp = path_ + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "wb")) {
      std::fprintf(f, "%d %d %d\n", screen_.CursorRow(), screen_.CursorCol(),
                   screen_.CursorVisible() ? 1 : 0);
      for (int r = 0; r < screen_.Height(); ++r) std::fprintf(f, "%s\n", screen_.Row(r).c_str());
      std::fclose(f);
      std::rename(temp.c_str(), path_.c_str());
    }
  }

 private:
  Display& inner_;
  const ScreenModel& screen_;
  std::string path_;
};

}  // namespace

FileLayer& SystemFileLayer() {
  static FaultyFileLayer& layer = HookedLayer();
  return layer;
}

Display& ObservedDisplay(Display& shown, const ScreenModel& screen) {
  if (const char* path = std::getenv("GRELM_TEST_MODEL_DUMP")) {
    static ModelDump dump(shown, screen, path);
    return dump;
  }
  return shown;
}

}  // namespace grelm
