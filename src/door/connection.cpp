#include "door/connection.h"

namespace grelm::door {

void Connection::Receive(const std::uint8_t* bytes, std::size_t count, Received& out) {
  if (!telnet_) {
    out.data.append(reinterpret_cast<const char*>(bytes), count);
    return;
  }
  codec_.Decode(bytes, count, out);
}

void Connection::Send(std::string_view bytes, std::string& out) const {
  if (telnet_) {
    codec_.Encode(bytes, out);
  } else {
    out.append(bytes);
  }
}

}  // namespace grelm::door
