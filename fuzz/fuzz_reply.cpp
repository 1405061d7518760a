// Taking a reply apart never crashes, and an accepted reply has no lower-case a to z.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/reply_parser.h"

int FuzzReply(const std::uint8_t* data, std::size_t size) {
  std::string_view entry(reinterpret_cast<const char*>(data), size);
  auto reply = grelm::ParseReply(entry);
  if (reply) {
    if (reply->size() > size) std::abort();
    for (char c : *reply) {
      if (c >= 'a' && c <= 'z') std::abort();
    }
    // The reader's rule for a form's reply takes every reply of an entry the line editor allows.
    if (size <= 255 && !grelm::CanBeParsedReply(*reply)) std::abort();
  }
  return 0;
}

#ifdef GRELM_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzReply(data, size);
}
#endif
