#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/caller_charset.h"
#include "door/telnet.h"

namespace grelm::door {

// The caller's connection as one pure stage: the bytes read from it go in; the caller's data
// bytes, the telnet answers to send, BREAK (IAC IP, IAC BRK) and the window size come out. It
// never reads or writes: whoever reads the connection puts the answers into the output it holds,
// so an answer never lands inside other output and no read happens inside a read. A serial line
// or standard I/O carries no protocol: its bytes are the data.
//
// Where the caller's character set is to be learnt, the stage asks for it at the start (the
// telnet terminal type, and the cursor's column after a UTF-8 character) and takes the answers
// out of the data, whenever they come.
class Connection {
 public:
  using Received = TelnetCodec::Decoded;

  explicit Connection(bool telnet, bool learnCharset = false)
      : telnet_(telnet), learn_(learnCharset), codec_(telnet && learnCharset), probe_(telnet) {}

  // The bytes that open the session, as they go on the wire: the telnet requests, and the
  // character set's question.
  std::string Start();
  // Appends what `count` bytes from the caller carry to `out`.
  void Receive(const std::uint8_t* bytes, std::size_t count, Received& out);
  // The output as it goes on the wire.
  void Send(std::string_view bytes, std::string& out) const;
  // The window size is known, or will not come: the first screen need not wait for it.
  bool SizeSettled() const { return !telnet_ || codec_.SizeSettled(); }

  // The character set has been told, or is not asked for.
  bool CharsetSettled() const { return !learn_ || probe_.Settled(); }
  // The wait for it is over: true for UTF-8. Answers that come later are still taken out.
  bool DecideCharset();
  // Bytes held back that may still be an answer's start.
  bool Holding() const { return catcher_.Holding(); }
  // They are the caller's data after all.
  void Release(Received& out) { catcher_.Release(out.data); }

 private:
  bool telnet_;
  bool learn_;
  TelnetCodec codec_;
  CharsetProbe probe_;
  CursorReportCatcher catcher_;
};

}  // namespace grelm::door
