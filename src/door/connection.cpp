#include "door/connection.h"

namespace grelm::door {

std::string Connection::Start() {
  std::string out = telnet_ ? codec_.Start() : std::string();
  if (learn_) {
    Send(CharsetProbe::kRequest, out);
    catcher_.Watch();
  }
  return out;
}

void Connection::Receive(const std::uint8_t* bytes, std::size_t count, Received& out) {
  if (!telnet_ && !learn_) {
    out.data.append(reinterpret_cast<const char*>(bytes), count);
    return;
  }
  Received now;
  if (telnet_) {
    codec_.Decode(bytes, count, now);
  } else {
    now.data.assign(reinterpret_cast<const char*>(bytes), count);
  }
  if (learn_) {
    catcher_.Take(now.data, now.enterEnds);
    if (const std::optional<CursorReport> report = catcher_.TakeReport()) probe_.Report(*report);
    if (telnet_ && codec_.TerminalTypeSettled()) probe_.TerminalType(codec_.TerminalType());
  }
  out.Append(now);
}

void Connection::Send(std::string_view bytes, std::string& out) const {
  if (telnet_) {
    codec_.Encode(bytes, out);
  } else {
    out.append(bytes);
  }
}

bool Connection::DecideCharset() {
  probe_.Decide();
  return learn_ && probe_.Utf8();
}

}  // namespace grelm::door
