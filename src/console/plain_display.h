#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/charset.h"
#include "console/display.h"
#include "console/output_sink.h"
#include "console/screen_model.h"

namespace grelm {

// For standard output that is not a terminal: the text flow as lines, no escape sequences and no
// bell. An entry being edited is not echoed; its final text follows once it ends.
class PlainDisplay : public Display {
 public:
  PlainDisplay(const ScreenModel& screen, OutputSink& sink, const Charset& charset);

  void OnPut(std::uint8_t ch) override;
  void OnLineBreak() override;
  void OnBeforeClear() override;
  void Sync() override;
  void EntryBegins() override;
  void EntryEnds(std::string_view text) override;

 private:
  const ScreenModel& screen_;
  OutputSink& sink_;
  const Charset& charset_;
  int col_ = 0;
  bool inEntry_ = false;
  std::string out_;
};

}  // namespace grelm
