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
  bool ShowsEditing() const override { return false; }

 protected:
  // For a back end that writes the same text flow with another line end.
  PlainDisplay(const ScreenModel& screen, OutputSink& sink, const Charset& charset, std::string_view lineEnd);

  const ScreenModel& screen_;
  const Charset& charset_;
  int col_ = 0;  // the text flow's column on the current line
  bool inEntry_ = false;
  std::string out_;  // not yet sent

 private:
  OutputSink& sink_;
  std::string_view lineEnd_;
};

}  // namespace grelm
