#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/charset.h"
#include "console/display.h"
#include "console/output_sink.h"
#include "console/plain_display.h"
#include "console/screen_model.h"

namespace grelm {

// For a terminal that knows no escape sequences (TERM=dumb): the text flow as the lines of the
// plain transcript, each ended with CR LF, and the entry echoed as it is edited with nothing but
// printable characters, CR and BS. The terminal line shows one row of the model: the one the
// cursor stands on. The text flow is the plain display's, with CR LF line ends.
class DumbDisplay : public PlainDisplay {
 public:
  DumbDisplay(const ScreenModel& screen, OutputSink& sink, const Charset& charset);

  void OnBeforeScroll() override;
  void Sync() override;
  void Bell() override;
  void EntryBegins() override;
  void EntryEnds(std::string_view text) override;
  bool ShowsEditing() const override { return true; }

 private:
  std::string ModelLine(int row, int cursorCol) const;
  void ShowLine(const std::string& line, int col);
  void SyncEntry();

  // During an entry: the model row the terminal line shows, its cells as sent, and the cursor.
  int lineRow_ = 0;
  std::string line_;
  int lineCol_ = 0;
};

}  // namespace grelm
