// Bytes in, keys out: never a crash, never a character key outside the entry's byte ranges, and
// the same keys however the bytes are split into reads. The decoder never sees reads; what makes
// a split safe is that a flush where nothing is pending adds nothing, which is checked here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/key_decoder.h"

namespace {

void Decode(const grelm::TerminalProfile& profile, const std::uint8_t* data, std::size_t size) {
  grelm::KeyDecoder decoder(profile);
  std::vector<grelm::Key> keys;
  for (std::size_t i = 0; i < size; ++i) {
    decoder.Feed(data[i], keys);
    if (!decoder.Pending()) {
      std::size_t before = keys.size();
      decoder.Flush(keys);
      if (keys.size() != before) std::abort();
    }
  }
  decoder.Flush(keys);
  if (decoder.Pending()) std::abort();
  for (const grelm::Key& key : keys) {
    if (key.code == grelm::KeyCode::Char && (key.ch < 0x20 || key.ch == 0x7F)) std::abort();
  }
}

}  // namespace

// Under each kind of terminal: UTF-8 with the VT keys, and code page 437 with the ANSI-BBS keys.
int FuzzKeyDecoder(const std::uint8_t* data, std::size_t size) {
  Decode(grelm::TerminalProfile{}, data, size);
  Decode(grelm::TerminalProfile::AnsiBbs(), data, size);
  return 0;
}

#ifdef GRELM_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzKeyDecoder(data, size);
}
#endif
