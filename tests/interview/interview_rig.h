#pragma once
// Drives the interview, or one section of it, headless: typed answers in; screens, the flow of
// written text, the record and the form file out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "interview/interview.h"
#include "record/application_record.h"
#include "support/files.h"
#include "support/headless.h"
#include "support/scratch_dir.h"

namespace grelm::testing {

// Everything written through the text flow, "\n" for each line end or wrap. Entries are drawn
// apart from the flow, so only their prompts show; what the screen cannot tell (a trailing
// blank, a spacer holding one blank) shows here. Passes every event on to the transcript.
class FlowRecorder : public ScreenObserver {
 public:
  explicit FlowRecorder(ScreenObserver& next) : next_(next) {}
  void OnPut(std::uint8_t ch) override {
    text += static_cast<char>(ch);
    next_.OnPut(ch);
  }
  void OnLineBreak() override {
    text += '\n';
    next_.OnLineBreak();
  }
  void OnBeforeScroll() override { next_.OnBeforeScroll(); }
  void OnBeforeClear() override { next_.OnBeforeClear(); }
  std::string text;

 private:
  ScreenObserver& next_;
};

struct InterviewRig {
  explicit InterviewRig(int height = 25) : h(80, height) { h.screen.SetObserver(&flow); }
  InterviewRig(const InterviewRig&) = delete;
  InterviewRig& operator=(const InterviewRig&) = delete;

  // Each line of `answers` is one entry or one pause (Enter ends both).
  void Type(std::string_view answers) { h.keys.Add(Typed(answers)); }

  // Runs `section(console, run, record)`; `returned` tells whether it came back on its own
  // rather than through an end of the run (such as the script running out at a key wait).
  template <typename Section>
  RunExit Drive(Section section) {
    return h.Drive([&] {
      section(h.console, h.run, record);
      returned = true;
    });
  }
  RunExit Interview() {
    return Drive([](Console& c, Run& r, ApplicationRecord& rec) { RunInterview(c, r, rec); });
  }

  std::string Transcript() const { return h.display.Transcript(); }
  std::string Screen() const { return TranscriptDisplay::Snapshot(h.screen); }

  Headless h;
  FlowRecorder flow{h.display};
  ApplicationRecord record;
  bool returned = false;
};

using grelm::testing::ScratchDir;

// How often `what` stands in `text`, such as the first line of a screen in a transcript.
inline int Count(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Compares with tests/data/golden/<name>; GRELM_UPDATE_GOLDEN=1 writes the file instead, to be
// read over by eye before it is kept.
inline void ExpectGolden(const std::string& name, const std::string& actual) {
  std::filesystem::path path = std::filesystem::path(GRELM_TEST_DATA) / "golden" / name;
  if (const char* update = std::getenv("GRELM_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing; run with GRELM_UPDATE_GOLDEN=1";
  EXPECT_EQ(ReadBytes(path), actual) << "differs from " << path;
}

}  // namespace grelm::testing
