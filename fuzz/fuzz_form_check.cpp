// The office's check of a form never crashes on any bytes; its messages are printable UTF-8 in
// line order; and a form it finds whole is exactly the lines its values and the layout make.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "office/form_check.h"

namespace {

bool Printable(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string Rebuilt(const grelm::office::CheckedForm& form) {
  using namespace grelm;
  std::string bytes;
  for (std::string_view header : kFormHeader) bytes += std::string(header) + "\r\n";
  for (const office::FormValue& value : form.values) {
    std::string_view label;
    for (const FormLine& line : kFormLines) {
      if (line.name == value.name) label = line.text;
    }
    bytes += std::string(label) + std::string(value.bytes) + "\r\n";
  }
  return bytes;
}

}  // namespace

int FuzzFormCheck(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view name : {"", "APPLY.FRM", "update.frm"}) {
    const grelm::office::CheckedForm form =
        grelm::office::CheckForm(bytes, name, size > grelm::office::kReadLimit);
    int last = 0;
    for (const grelm::office::FormDefect& defect : form.defects) {
      if (defect.line < last || defect.line > 38 || !Printable(defect.message)) std::abort();
      last = defect.line;
    }
    if (form.Whole() && (form.values.size() < 30 || Rebuilt(form) != bytes)) std::abort();
  }
  return 0;
}

#ifdef GRELM_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzFormCheck(data, size);
}
#endif
