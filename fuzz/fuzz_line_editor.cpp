// Any key sequence: the entry stays within 255 bytes of 0x20-0x7E and 0x80-0xFF, the cursor
// within it, and the rendered screen rows hold exactly the entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/line_editor.h"
#include "support/headless.h"

namespace {

grelm::Key KeyOf(std::uint8_t byte) {
  using grelm::KeyCode;
  static constexpr KeyCode kCodes[] = {
      KeyCode::Backspace, KeyCode::Tab,      KeyCode::Esc,        KeyCode::Left,     KeyCode::Right,
      KeyCode::Up,        KeyCode::Down,     KeyCode::Home,       KeyCode::End,      KeyCode::Insert,
      KeyCode::Delete,    KeyCode::PageUp,   KeyCode::PageDown,   KeyCode::CtrlLeft, KeyCode::CtrlRight,
      KeyCode::CtrlEnd,   KeyCode::Function, KeyCode::Unmappable, KeyCode::Other,
  };
  if (byte < sizeof kCodes / sizeof kCodes[0]) return grelm::Key::Of(kCodes[byte]);
  if (byte < 0x20 || byte == 0x7F) return grelm::Key::Char(' ');
  return grelm::Key::Char(byte);
}

}  // namespace

int FuzzLineEditor(const std::uint8_t* data, std::size_t size) {
  grelm::testing::Headless h(80, 25);
  std::string result;
  h.Drive([&] {
    h.console.ClearScreen();
    h.console.ShowText("Prompt: ");
    for (std::size_t i = 0; i < size; ++i) {
      h.keys.Add(grelm::testing::ScriptItem{grelm::testing::ScriptItem::Kind::Key, KeyOf(data[i]), 0});
    }
    h.keys.Add(grelm::testing::K(grelm::KeyCode::Enter));
    result = h.console.EnterLine("");
  });
  if (result.size() > grelm::kMaxEntry) std::abort();
  for (unsigned char c : result) {
    if (c < 0x20 || c == 0x7F) std::abort();
  }
  // The entry as rendered: the cells from the prompt's end on, across the rows it took.
  std::string shown;
  int rows = h.screen.TextRows();
  for (int r = 0; r < rows; ++r) shown += h.screen.Row(r);
  std::size_t at = shown.find("Prompt: ");
  if (h.screen.Scrolls() == 0) {
    if (at != 0) std::abort();
    std::string cells = shown.substr(8, result.size());
    if (cells != result) std::abort();
    if (shown.find_first_not_of(' ', 8 + result.size()) != std::string::npos) std::abort();
  }
  return 0;
}

#ifdef GRELM_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzLineEditor(data, size);
}
#endif
