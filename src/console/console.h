#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "console/display.h"
#include "console/key_source.h"
#include "console/line_editor.h"
#include "console/open_files.h"
#include "console/run_error.h"
#include "console/screen_model.h"
#include "console/where.h"

namespace grelm {

// What the primitives and the form writer need of the run: the BREAK test before each step, its
// three ends, and its list of open files.
class RunControl {
 public:
  virtual ~RunControl() = default;
  // Records the step being taken (for a fatal error's report), then runs the BREAK test.
  virtual void Step(const Where& where) = 0;
  virtual void CheckBreak() = 0;
  // Records the step a failure's report names, without the BREAK test: a write that went out at
  // a later step than its own.
  virtual void At(const Where& where) = 0;
  [[noreturn]] virtual void BreakRun() = 0;
  [[noreturn]] virtual void FailRun(RunError error) = 0;
  [[noreturn]] virtual void EndRun() = 0;
  // Until the token goes, every end of the run closes the file with `close`.
  [[nodiscard]] virtual OpenFiles::Token KeepOpen(OpenFiles::Closer close) = 0;
  // Puts what the screen shows on the terminal now, before something slow such as a file write.
  virtual void ShowNow() {}
  // The form is being written (true) or is whole (false). A run that needs no user for that
  // (a door's) holds every end the user or the terminal asks for meanwhile, and takes it after.
  virtual void FormBeingWritten(bool /*writing*/) {}
};

// The nine primitives every screen, question and pause goes through.
class Console {
 public:
  Console(ScreenModel& screen, KeySource& keys, Display& display);
  void Attach(RunControl& run) { run_ = &run; }

  void ShowLine(std::string_view text, Where where = {});
  void ShowText(std::string_view text, Where where = {});
  void ShowBlankLine(Where where = {});
  void ClearScreen(Where where = {});
  void WaitForKey(Where where = {});
  void PressAnyKey(Where where = {});
  std::string AskReply(std::string_view prompt, Where where = {});
  std::string EnterLine(std::string_view prompt, Where where = {});
  float AskNumber(std::string_view prompt, Where where = {});

  // For the run's own end messages: text at the cursor with no room check, and a line end.
  void Write(std::string_view text);
  void LineEnd();
  void Sync() { display_.Sync(); }

  Display& Output() { return display_; }

 private:
  struct LineEntry;

  void WriteFlow(std::string_view text, bool roomCheck);
  std::string Entry(std::string_view prompt, bool question);
  void Refuse(std::string_view message);
  void CloseEntry();

  ScreenModel& screen_;
  KeySource& keys_;
  Display& display_;
  RunControl* run_ = nullptr;
  // While an entry is open: shows what was typed and closes it before an end's message, which
  // then stands at the entry's cursor (behind the typed text on a stream that only echoes it).
  std::function<void()> closeEntry_;
};

}  // namespace grelm
