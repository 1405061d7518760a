#include "platform/windows/console_keys.h"

#include <string>

#include "console/cp437.h"

namespace grelm {
namespace {

constexpr DWORD kCtrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;
constexpr DWORD kAlt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;

// The keys named by their virtual key; false for the rest.
bool VirtualKey(WORD vk, bool ctrl, Key& key) {
  switch (vk) {
    case VK_LEFT:
      key = Key::Of(ctrl ? KeyCode::CtrlLeft : KeyCode::Left);
      return true;
    case VK_RIGHT:
      key = Key::Of(ctrl ? KeyCode::CtrlRight : KeyCode::Right);
      return true;
    case VK_END:
      key = Key::Of(ctrl ? KeyCode::CtrlEnd : KeyCode::End);
      return true;
    case VK_UP:
      key = Key::Of(KeyCode::Up);
      return true;
    case VK_DOWN:
      key = Key::Of(KeyCode::Down);
      return true;
    case VK_HOME:
      key = Key::Of(KeyCode::Home);
      return true;
    case VK_INSERT:
      key = Key::Of(KeyCode::Insert);
      return true;
    case VK_DELETE:
      key = Key::Of(KeyCode::Delete);
      return true;
    case VK_PRIOR:
      key = Key::Of(KeyCode::PageUp);
      return true;
    case VK_NEXT:
      key = Key::Of(KeyCode::PageDown);
      return true;
    case VK_ESCAPE:
      key = Key::Of(KeyCode::Esc);
      return true;
    case VK_RETURN:
      key = Key::Of(KeyCode::Enter);
      return true;
    case VK_BACK:
      key = Key::Of(KeyCode::Backspace);
      return true;
    case VK_TAB:
      key = Key::Of(KeyCode::Tab);
      return true;
    default:
      break;
  }
  if (vk >= VK_F1 && vk <= VK_F12) {
    key = Key{KeyCode::Function, static_cast<std::uint8_t>(vk - VK_F1 + 1)};
    return true;
  }
  return false;
}

// Keys that change how others are read but are no keystroke themselves, as on a terminal.
bool ModifierOnly(WORD vk) {
  switch (vk) {
    case 0:  // no key at all (seen for keys a terminal emulator sent that the console did not map)
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

void ConsoleKeyReader::Feed(const KEY_EVENT_RECORD& record, std::vector<Key>& out) {
  const wchar_t ch = record.uChar.UnicodeChar;
  // A character made with Alt and the number pad arrives on the release of Alt.
  const bool altNumpad = !record.bKeyDown && record.wVirtualKeyCode == VK_MENU && ch != 0;
  if (!record.bKeyDown && !altNumpad) return;
  const DWORD state = record.dwControlKeyState;
  const bool ctrl = (state & kCtrl) != 0;
  const bool alt = (state & kAlt) != 0;
  const int repeat = record.wRepeatCount == 0 ? 1 : record.wRepeatCount;

  Key key;
  if (!altNumpad && VirtualKey(record.wVirtualKeyCode, ctrl, key)) {
    if (alt && !ctrl) key = Key::Of(KeyCode::Other);  // Alt combinations are no editing keys
    for (int i = 0; i < repeat; ++i) out.push_back(key);
    highSurrogate_ = 0;
    return;
  }
  if (ch == 0) {
    if (!ModifierOnly(record.wVirtualKeyCode)) {
      for (int i = 0; i < repeat; ++i) out.push_back(Key::Of(KeyCode::Other));
    }
    return;
  }
  // Alt with a character is an Alt combination; AltGr (Ctrl and Alt together) types characters.
  if (alt && !ctrl && !altNumpad) {
    for (int i = 0; i < repeat; ++i) out.push_back(Key::Of(KeyCode::Other));
    return;
  }

  char32_t cp = ch;
  if (ch >= 0xD800 && ch <= 0xDBFF) {
    highSurrogate_ = ch;
    return;
  }
  if (ch >= 0xDC00 && ch <= 0xDFFF) {
    if (highSurrogate_ == 0) {
      cp = 0xFFFD;
    } else {
      cp = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) + (ch - 0xDC00);
    }
  } else if (highSurrogate_ != 0) {
    FeedCodePoint(0xFFFD, out);  // a first half without its second
  }
  highSurrogate_ = 0;
  for (int i = 0; i < repeat; ++i) FeedCodePoint(cp, out);
}

void ConsoleKeyReader::FeedCodePoint(char32_t cp, std::vector<Key>& out) {
  // ESC would make the decoder wait for a sequence; typed text never starts one here.
  if (cp == 0x1B) {
    out.push_back(Key::Of(KeyCode::Esc));
    return;
  }
  std::string utf8;
  AppendUtf8(utf8, cp);
  for (char c : utf8) decoder_.Feed(static_cast<std::uint8_t>(c), out);
  // A whole character went in: nothing may stay pending.
  decoder_.Flush(out);
}

}  // namespace grelm
