#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/telnet.h"

namespace grelm::door {

// The caller's connection as one pure stage: the bytes read from it go in; the caller's data
// bytes, the telnet answers to send, BREAK (IAC IP, IAC BRK) and the window size come out. It
// never reads or writes: whoever reads the connection puts the answers into the output it holds,
// so an answer never lands inside other output and no read happens inside a read. A serial line
// or standard I/O carries no protocol: its bytes are the data.
class Connection {
 public:
  using Received = TelnetCodec::Decoded;

  explicit Connection(bool telnet) : telnet_(telnet) {}

  // The requests that open the session (nothing without telnet).
  std::string Start() { return telnet_ ? codec_.Start() : std::string(); }
  // Appends what `count` bytes from the caller carry to `out`.
  void Receive(const std::uint8_t* bytes, std::size_t count, Received& out);
  // The output as it goes on the wire.
  void Send(std::string_view bytes, std::string& out) const;
  // The window size is known, or will not come: the first screen need not wait for it.
  bool SizeSettled() const { return !telnet_ || codec_.SizeSettled(); }

 private:
  bool telnet_;
  TelnetCodec codec_;
};

}  // namespace grelm::door
