#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace grelm::door {

// The telnet protocol (RFC 854/855) of a door's socket, as a pure parser: the socket's bytes go in,
// the caller's data bytes, the answers to send back and the events come out; the door's output
// goes through Encode. Options are negotiated with the Q method of RFC 1143, so an answer is sent
// only when it changes an option's state and two ends never loop. Wanted: ECHO, SUPPRESS-GO-AHEAD
// and BINARY on our side; SUPPRESS-GO-AHEAD, NAWS and BINARY on the caller's, and TERMINAL-TYPE
// when the caller's terminal is to be learnt (RFC 1091: its first name, asked for once). Any other
// option is refused once.
class TelnetCodec {
 public:
  static constexpr std::uint8_t kIac = 255;
  static constexpr std::uint8_t kDont = 254;
  static constexpr std::uint8_t kDo = 253;
  static constexpr std::uint8_t kWont = 252;
  static constexpr std::uint8_t kWill = 251;
  static constexpr std::uint8_t kSb = 250;
  static constexpr std::uint8_t kAyt = 246;
  static constexpr std::uint8_t kIp = 244;
  static constexpr std::uint8_t kBrk = 243;
  static constexpr std::uint8_t kSe = 240;
  static constexpr std::uint8_t kBinary = 0;
  static constexpr std::uint8_t kEcho = 1;
  static constexpr std::uint8_t kSga = 3;
  static constexpr std::uint8_t kTtype = 24;
  static constexpr std::uint8_t kNaws = 31;
  static constexpr std::uint8_t kTtypeIs = 0;
  static constexpr std::uint8_t kTtypeSend = 1;

  struct Decoded {
    std::string data;  // the caller's bytes, commands taken out, every data byte kept
    // Where in `data` an LF or NUL ends the CR before it: outside BINARY the NVT's Enter is CR LF
    // or CR NUL, however far apart the two bytes come. In BINARY a bare CR is an Enter of its own
    // and nothing is marked.
    std::vector<std::size_t> enterEnds;
    std::string reply;            // to be sent back
    bool breakRequested = false;  // IAC IP or IAC BRK
    bool resized = false;         // NAWS reported a size: width x height
    int width = 0;
    int height = 0;
    // Appends `more`, decoded after this from the same stream.
    void Append(const Decoded& more);
  };

  // `terminalType`: ask for the caller's terminal type too.
  explicit TelnetCodec(bool terminalType = false);

  // The requests that open the session: WILL ECHO, WILL SGA, DO SGA, DO NAWS, WILL BINARY, DO BINARY,
  // and DO TERMINAL-TYPE when asked for.
  std::string Start();
  // Appends what `count` bytes from the socket carry to `out`. Any split of the stream gives the
  // same result.
  void Decode(const std::uint8_t* bytes, std::size_t count, Decoded& out);
  // The door's output as it goes on the wire: 0xFF doubled, and until BINARY is agreed for our
  // side, a CR not followed by LF sent as CR NUL.
  void Encode(std::string_view bytes, std::string& out) const;

  bool BinaryOut() const { return us_[kBinary] == State::Yes; }
  bool BinaryIn() const { return him_[kBinary] == State::Yes; }
  // The caller's window size has come (SB NAWS, even one of unknown sides) or will not (NAWS
  // refused), once it was asked for.
  bool SizeSettled() const { return nawsReported_ || (nawsAsked_ && him_[kNaws] == State::No); }
  // The terminal type the caller named (printable ASCII, at most kTerminalTypeKept bytes); empty
  // until then.
  const std::string& TerminalType() const { return terminalType_; }
  // The terminal type has come or will not (refused, or never asked).
  bool TerminalTypeSettled() const {
    return !ttypeAsked_ || terminalTypeReported_ || him_[kTtype] == State::No;
  }
  static constexpr std::size_t kTerminalTypeKept = 40;
  bool Enabled(std::uint8_t option, bool ours) const {
    return (ours ? us_[option] : him_[option]) == State::Yes;
  }

 private:
  // RFC 1143's states. The queue bit is never needed: the door asks for each option once, at the
  // start, and never changes its mind.
  enum class State : std::uint8_t { No, Yes, WantNo, WantYes };
  enum class Parse : std::uint8_t { Data, Iac, Verb, Sb, SbIac };

  static bool WantOurs(std::uint8_t option);
  bool WantHis(std::uint8_t option) const;
  void Request(State* states, std::uint8_t verb, std::uint8_t option, std::string& out);
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply);
  void Command(std::uint8_t byte, Decoded& out);
  void EndSubnegotiation(Decoded& out);
  void AskTerminalType(std::string& reply);
  void Send(std::uint8_t verb, std::uint8_t option, std::string& out) const;

  State us_[256];
  State him_[256];
  bool refusedOurs_[256];
  bool refusedHis_[256];
  Parse parse_ = Parse::Data;
  std::uint8_t verb_ = 0;
  bool afterCr_ = false;  // the last data byte was CR: an LF or NUL right after it is part of it
  bool nawsAsked_ = false;
  bool nawsReported_ = false;
  bool ttypeWanted_ = false;
  bool ttypeAsked_ = false;
  bool ttypeSendSent_ = false;
  bool terminalTypeReported_ = false;
  std::string terminalType_;
  static constexpr std::size_t kSbKept = 2 + kTerminalTypeKept;
  std::uint8_t sb_[kSbKept] = {};
  std::size_t sbLength_ = 0;  // bytes of the subnegotiation seen, beyond kSbKept too
};

}  // namespace grelm::door
