#include "door/telnet.h"

#include <algorithm>

namespace grelm::door {

TelnetCodec::TelnetCodec(bool terminalType) : ttypeWanted_(terminalType) {
  std::fill(std::begin(us_), std::end(us_), State::No);
  std::fill(std::begin(him_), std::end(him_), State::No);
  std::fill(std::begin(refusedOurs_), std::end(refusedOurs_), false);
  std::fill(std::begin(refusedHis_), std::end(refusedHis_), false);
}

bool TelnetCodec::WantOurs(std::uint8_t option) {
  return option == kEcho || option == kSga || option == kBinary;
}
bool TelnetCodec::WantHis(std::uint8_t option) const {
  return option == kSga || option == kNaws || option == kBinary || (option == kTtype && ttypeWanted_);
}

void TelnetCodec::Send(std::uint8_t verb, std::uint8_t option, std::string& out) const {
  out += static_cast<char>(kIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

void TelnetCodec::Request(State* states, std::uint8_t verb, std::uint8_t option, std::string& out) {
  if (states[option] != State::No) return;
  states[option] = State::WantYes;
  Send(verb, option, out);
}

std::string TelnetCodec::Start() {
  std::string out;
  Request(us_, kWill, kEcho, out);
  Request(us_, kWill, kSga, out);
  Request(him_, kDo, kSga, out);
  Request(him_, kDo, kNaws, out);
  nawsAsked_ = true;
  Request(us_, kWill, kBinary, out);
  Request(him_, kDo, kBinary, out);
  if (ttypeWanted_) {
    Request(him_, kDo, kTtype, out);
    ttypeAsked_ = true;
  }
  return out;
}

void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply) {
  // WILL and WONT speak of the caller's side, DO and DONT of ours; the answers mirror them.
  const bool his = verb == kWill || verb == kWont;
  const bool enable = verb == kWill || verb == kDo;
  State& state = his ? him_[option] : us_[option];
  bool& refused = his ? refusedHis_[option] : refusedOurs_[option];
  const bool wanted = his ? WantHis(option) : WantOurs(option);
  const std::uint8_t yes = his ? kDo : kWill;
  const std::uint8_t no = his ? kDont : kWont;
  if (enable) {
    switch (state) {
      case State::No:
        if (wanted) {
          state = State::Yes;
          Send(yes, option, reply);
        } else if (!refused) {
          refused = true;
          Send(no, option, reply);
        }
        break;
      case State::Yes:
        break;
      case State::WantNo:  // an answer out of turn: the peer is wrong, RFC 1143 settles on no
        state = State::No;
        break;
      case State::WantYes:
        state = State::Yes;
        break;
    }
  } else {
    switch (state) {
      case State::No:
        break;
      case State::Yes:
        state = State::No;
        Send(no, option, reply);
        break;
      case State::WantNo:
      case State::WantYes:
        state = State::No;
        break;
    }
  }
}

void TelnetCodec::AskTerminalType(std::string& reply) {
  // Once the caller will tell its terminal type, it is asked for its first name, once.
  if (!ttypeWanted_ || ttypeSendSent_ || him_[kTtype] != State::Yes) return;
  ttypeSendSent_ = true;
  const std::uint8_t send[] = {kIac, kSb, kTtype, kTtypeSend, kIac, kSe};
  reply.append(reinterpret_cast<const char*>(send), sizeof send);
}

void TelnetCodec::Decoded::Append(const Decoded& more) {
  for (std::size_t at : more.enterEnds) enterEnds.push_back(data.size() + at);
  data += more.data;
  reply += more.reply;
  breakRequested = breakRequested || more.breakRequested;
  if (more.resized) {
    resized = true;
    width = more.width;
    height = more.height;
  }
}

void TelnetCodec::EndSubnegotiation(Decoded& out) {
  if (sbLength_ > 0 && sb_[0] == kNaws) nawsReported_ = true;
  if (sbLength_ >= 2 && sb_[0] == kTtype && sb_[1] == kTtypeIs && ttypeSendSent_ && !terminalTypeReported_) {
    terminalTypeReported_ = true;
    // Only what a terminal's name can hold; anything else ends it.
    for (std::size_t i = 2; i < std::min(sbLength_, kSbKept); ++i) {
      if (sb_[i] < 0x21 || sb_[i] > 0x7E) break;
      terminalType_ += static_cast<char>(sb_[i]);
    }
  }
  if (sbLength_ == 5 && sb_[0] == kNaws) {
    const int width = sb_[1] << 8 | sb_[2];
    const int height = sb_[3] << 8 | sb_[4];
    // Zero means the client does not know that side.
    if (width > 0 && height > 0) {
      out.resized = true;
      out.width = width;
      out.height = height;
    }
  }
  sbLength_ = 0;
  parse_ = Parse::Data;
}

void TelnetCodec::Command(std::uint8_t byte, Decoded& out) {
  parse_ = Parse::Data;
  switch (byte) {
    case kIac:
      out.data += static_cast<char>(kIac);
      afterCr_ = false;
      break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = byte;
      parse_ = Parse::Verb;
      break;
    case kSb:
      sbLength_ = 0;
      parse_ = Parse::Sb;
      break;
    case kIp:
    case kBrk:
      out.breakRequested = true;
      break;
    default:
      // AYT is answered with nothing: the screen itself shows the door is there. NOP, GA, DM, the
      // editing commands and a stray SE change nothing.
      break;
  }
}

void TelnetCodec::Decode(const std::uint8_t* bytes, std::size_t count, Decoded& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    switch (parse_) {
      case Parse::Data:
        if (byte == kIac) {
          parse_ = Parse::Iac;
        } else {
          // The key decoder folds the marked byte into its Enter; BINARY has no such rule.
          if (afterCr_ && (byte == '\n' || byte == '\0') && !BinaryIn())
            out.enterEnds.push_back(out.data.size());
          out.data += static_cast<char>(byte);
          afterCr_ = byte == '\r';
        }
        break;
      case Parse::Iac:
        Command(byte, out);
        break;
      case Parse::Verb:
        parse_ = Parse::Data;
        Negotiate(verb_, byte, out.reply);
        if (byte == kTtype) AskTerminalType(out.reply);
        break;
      case Parse::Sb:
        if (byte == kIac) {
          parse_ = Parse::SbIac;
        } else {
          if (sbLength_ < kSbKept) sb_[sbLength_] = byte;
          ++sbLength_;
        }
        break;
      case Parse::SbIac:
        if (byte == kSe) {
          EndSubnegotiation(out);
        } else if (byte == kIac) {
          if (sbLength_ < kSbKept) sb_[sbLength_] = kIac;
          ++sbLength_;
          parse_ = Parse::Sb;
        } else {
          // A command inside a subnegotiation: the peer lost its place; drop what was gathered.
          sbLength_ = 0;
          Command(byte, out);
        }
        break;
    }
  }
}

void TelnetCodec::Encode(std::string_view bytes, std::string& out) const {
  const bool binary = BinaryOut();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    out += c;
    if (static_cast<std::uint8_t>(c) == kIac) {
      out += c;
    } else if (c == '\r' && !binary && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
      out += '\0';
    }
  }
}

}  // namespace grelm::door
