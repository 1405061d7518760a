#pragma once
// A whole run without a terminal: scripted keystrokes in, the screen model and a transcript out.
#include <csignal>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/run.h"

namespace grelm::testing {

// One item of a keystroke script.
struct ScriptItem {
  enum class Kind { Key, Break, Signal, TimeUp } kind = Kind::Key;
  Key key;
  int signal = 0;
};

inline ScriptItem K(KeyCode code) { return {ScriptItem::Kind::Key, Key::Of(code), 0}; }
inline ScriptItem BreakChord() { return {ScriptItem::Kind::Break, {}, 0}; }
inline ScriptItem OutsideSignal(int signal) { return {ScriptItem::Kind::Signal, {}, signal}; }
// The caller's time runs out while the key is awaited.
inline ScriptItem CallersTimeUp() { return {ScriptItem::Kind::TimeUp, {}, 0}; }

// Text typed as keys; '\n' is Enter.
inline std::vector<ScriptItem> Typed(std::string_view text) {
  std::vector<ScriptItem> items;
  for (char c : text) {
    items.push_back(c == '\n'
                        ? K(KeyCode::Enter)
                        : ScriptItem{ScriptItem::Kind::Key, Key::Char(static_cast<std::uint8_t>(c)), 0});
  }
  return items;
}

class FakePlatform : public Platform {
 public:
  bool stdinConsole = true;
  bool stdoutConsole = true;
  bool breakRequested = false;
  int termination = 0;
  bool gone = false;
  bool timeUp = false;
  int closingKeys = 0;
  int restores = 0;
  std::function<void()> waitClosingKey;

  bool StdinIsConsole() const override { return stdinConsole; }
  bool StdoutIsConsole() const override { return stdoutConsole; }
  bool TakeBreakRequest() override { return std::exchange(breakRequested, false); }
  int Termination() const override { return termination; }
  bool TerminalGone() const override { return gone; }
  TerminalEvent Service() override { return TerminalEvent::None; }
  void DiscardTypeAhead() override {}
  bool ClosingPause() override { return true; }
  bool WaitClosingKey() override {
    ++closingKeys;
    if (waitClosingKey) waitClosingKey();
    return true;
  }
  void Restore() override { ++restores; }
  bool TimeUp() const override { return timeUp; }
};

class ScriptKeys : public KeySource {
 public:
  explicit ScriptKeys(FakePlatform& platform) : platform_(platform) {}
  void Add(ScriptItem item) { items_.push_back(item); }
  void Add(const std::vector<ScriptItem>& items) { items_.insert(items_.end(), items.begin(), items.end()); }
  std::size_t Left() const { return items_.size(); }

  KeyEvent Next() override {
    if (items_.empty()) return {KeyEvent::Status::EndOfInput, {}};
    ScriptItem item = items_.front();
    items_.pop_front();
    switch (item.kind) {
      case ScriptItem::Kind::Break:
        platform_.breakRequested = true;
        return {KeyEvent::Status::Interrupted, {}};
      case ScriptItem::Kind::Signal:
        platform_.termination = item.signal;
        if (item.signal == SIGHUP) platform_.gone = true;
        return {KeyEvent::Status::Interrupted, {}};
      case ScriptItem::Kind::TimeUp:
        platform_.timeUp = true;
        return {KeyEvent::Status::Interrupted, {}};
      case ScriptItem::Kind::Key:
        break;
    }
    return {KeyEvent::Status::Key, item.key};
  }

 private:
  FakePlatform& platform_;
  std::deque<ScriptItem> items_;
};

// Keeps every screen as it stood just before it was cleared, and counts bells.
class TranscriptDisplay : public Display {
 public:
  explicit TranscriptDisplay(const ScreenModel& screen) : screen_(screen) {}
  void OnBeforeClear() override { screens_.push_back(Snapshot(screen_)); }
  void Bell() override { ++bells; }

  static std::string Snapshot(const ScreenModel& screen) {
    std::vector<std::string> rows;
    for (int r = 0; r < screen.Height(); ++r) rows.push_back(screen.RowTrimmed(r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
  }
  // Every screen so far and the current one, each under a numbered heading.
  std::string Transcript() const {
    std::string text;
    std::vector<std::string> all = screens_;
    all.push_back(Snapshot(screen_));
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i == 0 && all[i].empty()) continue;  // nothing was on the screen before the first clear
      text += "=== screen " + std::to_string(i) + " ===\n" + all[i];
    }
    return text;
  }
  int bells = 0;

 private:
  const ScreenModel& screen_;
  std::vector<std::string> screens_;
};

struct Headless {
  explicit Headless(int width = 80, int height = 25)
      : screen(width, height),
        keys(platform),
        display(screen),
        console(screen, keys, display),
        run(console, platform) {}

  // Runs `body` as the run's dialogue; the normal end follows when it returns.
  RunExit Drive(const std::function<void()>& body) {
    try {
      body();
      run.EndRun();
    } catch (const RunExit& exit) {
      return exit;
    }
  }
  std::string Row(int row) const { return screen.RowTrimmed(row); }

  FakePlatform platform;
  ScreenModel screen;
  ScriptKeys keys;
  TranscriptDisplay display;
  Console console;
  Run run;
};

}  // namespace grelm::testing
