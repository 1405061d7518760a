// The door's telnet parser never crashes, never lets a command through as data, never answers
// more than it was asked, and reads a stream the same however it is cut.
//   First byte even: the rest is any stream at all. Then one decoding in a piece, one byte by
//   byte: the same data, answers, BREAK and window size, and no more answer than input.
//   First byte odd: the rest builds a stream of data bytes and commands (0xFE then a selector
//   inserts a command); decoded, the data is exactly the data bytes, 0xFF included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/telnet.h"

namespace {

using grelm::door::TelnetCodec;

TelnetCodec::Decoded DecodeWhole(const std::string& wire) {
  TelnetCodec codec;
  codec.Start();
  TelnetCodec::Decoded out;
  codec.Decode(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size(), out);
  return out;
}

TelnetCodec::Decoded DecodeByByte(const std::string& wire) {
  TelnetCodec codec;
  codec.Start();
  TelnetCodec::Decoded out;
  for (char c : wire) {
    const auto byte = static_cast<std::uint8_t>(c);
    TelnetCodec::Decoded piece;
    codec.Decode(&byte, 1, piece);
    out.Append(piece);
  }
  return out;
}

void Same(const TelnetCodec::Decoded& a, const TelnetCodec::Decoded& b) {
  if (a.data != b.data || a.enterEnds != b.enterEnds || a.reply != b.reply ||
      a.breakRequested != b.breakRequested || a.resized != b.resized || a.width != b.width ||
      a.height != b.height) {
    std::abort();
  }
}

std::string Command(std::uint8_t selector, std::uint8_t option) {
  std::string out(1, static_cast<char>(TelnetCodec::kIac));
  switch (selector % 7) {
    case 0:
      return out + static_cast<char>(TelnetCodec::kWill) + static_cast<char>(option);
    case 1:
      return out + static_cast<char>(TelnetCodec::kDo) + static_cast<char>(option);
    case 2:
      return out + static_cast<char>(TelnetCodec::kDont) + static_cast<char>(option);
    case 3: {
      out += static_cast<char>(TelnetCodec::kSb);
      out += static_cast<char>(TelnetCodec::kNaws);
      for (int i = 0; i < 4; ++i) {
        const char b = static_cast<char>(option + i);
        out += b;
        if (b == static_cast<char>(TelnetCodec::kIac)) out += b;
      }
      return out + static_cast<char>(TelnetCodec::kIac) + static_cast<char>(TelnetCodec::kSe);
    }
    case 4:
      return out + static_cast<char>(TelnetCodec::kAyt);
    case 5:
      return out + static_cast<char>(241);  // NOP
    default:
      return out + static_cast<char>(249);  // GA
  }
}

}  // namespace

int FuzzTelnet(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool built = (data[0] & 1) != 0;
  ++data;
  --size;
  if (!built) {
    const std::string wire(reinterpret_cast<const char*>(data), size);
    const TelnetCodec::Decoded whole = DecodeWhole(wire);
    Same(whole, DecodeByByte(wire));
    if (whole.data.size() > size || whole.reply.size() > size) std::abort();
    return 0;
  }
  std::string wire;
  std::string expected;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b == 0xFE && i + 2 < size) {
      wire += Command(data[i + 1], data[i + 2]);
      i += 2;
      continue;
    }
    if (b == '\r') continue;  // CR's own rule (CR LF, CR NUL) is tested apart
    expected += static_cast<char>(b);
    wire += static_cast<char>(b);
    if (b == TelnetCodec::kIac) wire += static_cast<char>(b);
  }
  const TelnetCodec::Decoded whole = DecodeWhole(wire);
  if (whole.data != expected || whole.breakRequested) std::abort();
  Same(whole, DecodeByByte(wire));
  return 0;
}

#ifdef GRELM_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzTelnet(data, size);
}
#endif
