#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/charset.h"
#include "console/display.h"
#include "console/output_sink.h"

namespace grelm::posix {

// In front of the terminal back end: until the first clear the terminal is not the program's and
// the cursor's place is unknown, so what the run writes then (an end's "*Break*" and closing
// prompt) goes out with relative moves only: a line end first, the text, CR LF for each line end.
// From the first clear on everything passes straight to the back end.
class EarlyLines : public Display {
 public:
  EarlyLines(Display& inner, OutputSink& sink, const Charset& charset)
      : inner_(inner), sink_(sink), charset_(charset) {}

  void OnPut(std::uint8_t ch) override;
  void OnLineBreak() override;
  void OnBeforeScroll() override { inner_.OnBeforeScroll(); }
  void OnBeforeClear() override;
  void SizeForClear(int& width, int& height) override { inner_.SizeForClear(width, height); }
  void Sync() override;
  void SyncStep() override;
  void Bell() override { inner_.Bell(); }
  void EntryBegins() override { inner_.EntryBegins(); }
  void EntryEnds(std::string_view text) override { inner_.EntryEnds(text); }
  bool ShowsEditing() const override { return inner_.ShowsEditing(); }
  void Redraw() override { inner_.Redraw(); }
  // Shows the cursor again when the early lines hid it.
  void Release();

 private:
  void Begin();
  void WriteEarly();

  Display& inner_;
  OutputSink& sink_;
  const Charset& charset_;
  bool cleared_ = false;
  bool wrote_ = false;
  std::string out_;
};

}  // namespace grelm::posix
