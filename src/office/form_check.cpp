#include "office/form_check.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "console/ascii.h"
#include "console/cp437.h"
#include "console/reply_parser.h"
#include "office/form_output.h"

namespace grelm::office {
namespace {

// A line as the file holds it: its text without the line end, and how it ended.
struct RawLine {
  std::string_view text;
  enum class End { CrLf, LfAlone, None } end = End::CrLf;
};

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string Hex(unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", c);
  return text;
}

std::string Quoted(std::string_view bytes) { return "'" + Shown(bytes) + "'"; }

template <std::size_t N>
std::string OneOf(const std::array<std::string_view, N>& texts) {
  std::string list;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) list += i + 1 == N ? " or " : ", ";
    list += Quoted(texts[i]);
  }
  return list;
}

template <std::size_t N>
std::optional<std::size_t> Find(const std::array<std::string_view, N>& texts, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return i;
  }
  return std::nullopt;
}

// A line's contents in the form's words, for the messages.
std::string Words(const FormLine& line) {
  if (line.content == FormContent::Reply || line.content == FormContent::Supports9600) {
    return "the " + std::string(line.text.substr(0, line.text.size() - 2)) + " reply";
  }
  struct Named {
    std::string_view name;
    const char* words;
  };
  static constexpr Named kWords[] = {
      {"sysopName", "the primary sysop's name"},
      {"coSysopName", "the co-sysop's name"},
      {"streetAddress", "the street address"},
      {"city", "the city"},
      {"stateProvince", "the state or province"},
      {"postalCode", "the zip or postal code"},
      {"homePhone", "the home phone number"},
      {"workPhone", "the work phone number"},
      {"bbsName", "the BBS name"},
      {"bbsCity", "the BBS city"},
      {"bbsState", "the BBS state"},
      {"bbsPhone", "the BBS phone number"},
      {"nodeCount", "the number of nodes"},
      {"description", "the description"},
      {"hubName", "the hub name"},
      {"vendorProduct", "the vendor's product"},
  };
  for (const Named& named : kWords) {
    if (named.name == line.name) return named.words;
  }
  return "the line";
}

// Whether every byte 0x80-0xFF of `value` belongs to a valid multi-byte UTF-8 sequence, and
// there is one: an editor's re-saving as UTF-8 rather than code page 437 as typed.
bool LooksLikeUtf8(std::string_view value) {
  bool multiByte = false;
  while (!value.empty()) {
    const std::size_t length = Utf8Length(value);
    if (length == 0) return false;
    multiByte = multiByte || length > 1;
    value.remove_prefix(length);
  }
  return multiByte;
}

// Up to 40 bytes of valid UTF-8, cut between characters.
std::string ShownUtf8(std::string_view value) {
  std::size_t n = 0;
  while (n < value.size() && n + Utf8Length(value.substr(n)) <= 40) n += Utf8Length(value.substr(n));
  return std::string(value.substr(0, n)) + (n < value.size() ? "..." : "");
}

class Checker {
 public:
  Checker(std::string_view baseName, bool cut) : baseName_(baseName), cut_(cut) {}

  CheckedForm Run(std::string_view bytes) {
    // A form's first byte is '*': a NUL beside it, or a UTF-16 byte-order mark, is UTF-16.
    using namespace std::string_view_literals;
    if (bytes.substr(0, 2) == "\xFF\xFE"sv || bytes.substr(0, 2) == "*\0"sv) {
      Defect(1, "the file is UTF-16 (little-endian), not a form");
      return std::move(result_);
    }
    if (bytes.substr(0, 2) == "\xFE\xFF"sv || bytes.substr(0, 2) == "\0*"sv) {
      Defect(1, "the file is UTF-16 (big-endian), not a form");
      return std::move(result_);
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      Defect(1, "the form begins with a byte-order mark (EF BB BF); a form begins with its header");
      return std::move(result_);
    }
    std::size_t at = 0;
    int number = 0;
    while (at < bytes.size()) {
      RawLine line;
      const std::size_t lf = bytes.find('\n', at);
      if (lf == std::string_view::npos) {
        line.text = bytes.substr(at);
        line.end = RawLine::End::None;
        at = bytes.size();
      } else {
        line.text = bytes.substr(at, lf - at);
        if (!line.text.empty() && line.text.back() == '\r') {
          line.text.remove_suffix(1);
        } else {
          line.end = RawLine::End::LfAlone;
        }
        at = lf + 1;
      }
      ++number;
      if (!Take(number, line)) return std::move(result_);
    }
    // The file ends after line `number`, its line end included.
    const int expected = kind_ ? FormLineCount(*kind_) : kCommonLines;
    if (number == 0) {
      Defect(1, "form ends before line 1 (empty)");
    } else if (number < expected && !endedInside_)
      Defect(number, "form ends after line " + std::to_string(number) + " (incomplete)");
    if (cut_ && result_.defects.empty()) Defect(number, "the file is longer than any form");
    return std::move(result_);
  }

 private:
  // Checks line `number`; false when nothing after it can count.
  bool Take(int number, const RawLine& raw) {
    const int last = kind_ ? FormLineCount(*kind_) : kCommonLines + 1;
    if (number > last) {
      if (!raw.text.empty() && raw.text.front() == '\x1A') {
        Defect(number, "an end-of-file mark (0x1A) follows the last line; a form ends with CR LF");
      } else if (kind_) {
        Defect(number, "a " + std::string(KindText(*kind_)) + " ends after line " + std::to_string(last));
      } else {
        Defect(number, "a form ends after line 36 or 37");
      }
      return false;
    }
    const FormLine& line = LayoutLine(number);
    // An old Mac editor's line ends: a CR where this line could end and no CR LF after it (a CR
    // as the last byte of the file is a form cut between CR and LF).
    if (const std::size_t cr = raw.text.find('\r');
        raw.end != RawLine::End::CrLf && cr != std::string_view::npos &&
        !(raw.end == RawLine::End::None && cr + 1 == raw.text.size()) &&
        !Wrong(line, raw.text.substr(0, cr))) {
      Defect(number, "the line ends in CR without LF");
      return false;
    }
    const bool partial = raw.end == RawLine::End::None && !cut_;
    if (raw.end == RawLine::End::None) endedInside_ = true;
    std::string_view text = raw.text;
    // A full disk or a hang-up can leave a form that ends between CR and LF.
    if (partial && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!text.empty() && text.front() == '\x1A' && raw.end == RawLine::End::None) {
      Defect(number, "an end-of-file mark (0x1A) where line " + std::to_string(number) + " should be");
      return false;
    }
    // Said once: a file whose line ends were all turned into LF has one fault, not one a line.
    if (raw.end == RawLine::End::LfAlone && !lfAloneSeen_) {
      lfAloneSeen_ = true;
      if (In9600Family(LayoutLine(number))) familyKnown_ = false;
      Defect(number, "the line ends in LF without CR; every line of a form ends in CR LF");
      return true;
    }
    std::optional<std::string> wrong = partial ? WrongStart(line, text) : Wrong(line, text);
    if (wrong) {
      Defect(number, *wrong);
    } else if (partial) {
      Defect(number, "form ends inside line " + std::to_string(number) + " (incomplete)");
    } else if (line.number >= 7) {
      const std::string_view value = text.substr(line.text.size());
      result_.values.push_back({line.name, value});
      if (LooksLikeUtf8(value)) {
        result_.warnings.push_back(
            {number, Words(line) + " looks re-saved as UTF-8: the form holds code page 437, " + "read as '" +
                         Shown(value) + "', not '" + ShownUtf8(value) + "'"});
      }
    }
    return true;
  }

  const FormLine& LayoutLine(int number) const {
    for (const FormLine& line : kFormLines) {
      if (line.number == number && (!kind_ || HasLine(line, *kind_))) return line;
    }
    return kFormLines.back();
  }

  // What is wrong with a whole line, if anything.
  std::optional<std::string> Wrong(const FormLine& line, std::string_view text) {
    switch (line.content) {
      case FormContent::Header: {
        if (text == line.text) return std::nullopt;
        std::size_t at = 0;
        while (at < text.size() && at < line.text.size() && text[at] == line.text[at]) ++at;
        const auto shownAt = [at](std::string_view of) {
          return at < of.size() ? Quoted(of.substr(at, 1)) : std::string("the line's end");
        };
        return "header line " + std::to_string(line.number) + " differs at column " + std::to_string(at + 1) +
               ": expected " + shownAt(line.text) + ", found " + shownAt(text);
      }
      case FormContent::Kind:
        return KindWrong(text);
      case FormContent::NamePrefix:
        if (Find(kNamePrefixes, text)) return std::nullopt;
        return "the name prefix must be 'The', 'tm' or a single blank, found " + Quoted(text);
      case FormContent::SoftwareName:
        if (Find(kSoftwareNames, text)) return std::nullopt;
        return "the BBS software must be " + OneOf(kSoftwareNames) + ", found " + Quoted(text);
      case FormContent::OperationLength:
        if (Find(kOperationLengths, text)) return std::nullopt;
        if (text == "Less than 6 months") {
          return "the length of operation 'Less than 6 months' is refused: such a board gets no form";
        }
        return "the length of operation must be " + OneOf(kOperationLengths) + ", found " + Quoted(text);
      case FormContent::Entry:
      case FormContent::RequiredEntry:
      case FormContent::Description:
        return EntryWrong(line, text);
      case FormContent::Reply:
      case FormContent::Supports9600:
        return ReplyWrong(line, text);
    }
    return std::nullopt;
  }

  // What is wrong with the start of a line that the file cuts off, if anything.
  std::optional<std::string> WrongStart(const FormLine& line, std::string_view text) {
    auto startsOne = [&](auto texts) {
      for (std::string_view t : texts) {
        if (t.substr(0, text.size()) == text) return true;
      }
      return false;
    };
    switch (line.content) {
      case FormContent::Header:
        if (line.text.substr(0, text.size()) == text) return std::nullopt;
        return Wrong(line, text);
      case FormContent::Kind:
        return startsOne(kApplicationKinds) ? std::nullopt : Wrong(line, text);
      case FormContent::NamePrefix:
        return startsOne(kNamePrefixes) ? std::nullopt : Wrong(line, text);
      case FormContent::SoftwareName:
        return startsOne(kSoftwareNames) ? std::nullopt : Wrong(line, text);
      case FormContent::OperationLength:
        return startsOne(kOperationLengths) ? std::nullopt : Wrong(line, text);
      case FormContent::Entry:
      case FormContent::RequiredEntry:
      case FormContent::Description:
        if (std::optional<std::string> wrong = EntryWrong(line, text); wrong && !text.empty()) return wrong;
        return std::nullopt;
      case FormContent::Reply:
        if (text.size() <= line.text.size())
          return line.text.substr(0, text.size()) == text ? std::nullopt : Wrong(line, text);
        return ReplyWrong(line, text, true);
      case FormContent::Supports9600:
        if (text.size() <= line.text.size())
          return line.text.substr(0, text.size()) == text ? std::nullopt : Wrong(line, text);
        return Wrong(line, text);
    }
    return std::nullopt;
  }

  std::optional<std::string> KindWrong(std::string_view text) {
    std::optional<std::size_t> kind = Find(kApplicationKinds, text);
    if (!kind)
      return "the kind of application must be " + OneOf(kApplicationKinds) + ", found " + Quoted(text);
    kind_ = static_cast<ApplicationKind>(*kind);
    for (const std::string_view name : {kApplyFileName, kUpdateFileName}) {
      if (EqualsNoCase(baseName_, name) && FileNameOf(*kind_) != name) {
        return std::string(name) +
               (name == kUpdateFileName ? " holds a Member Update Application, found "
                                        : " holds a New Member or Vendor Application, found ") +
               Quoted(text);
      }
    }
    return std::nullopt;
  }

  // The rules every typed text keeps: the entry's length and no control byte.
  static std::optional<std::string> TypedWrong(const std::string& words, std::string_view value,
                                               std::size_t column, std::size_t limit) {
    for (std::size_t i = 0; i < value.size() && i < limit + 1; ++i) {
      const auto c = static_cast<unsigned char>(value[i]);
      if (IsControl(c)) {
        return words + " holds the control byte " + Hex(c) + " at column " + std::to_string(column + i + 1) +
               "; an entry cannot";
      }
    }
    if (value.size() > limit) {
      return words + " is " + std::to_string(value.size()) + " characters long; the form holds at most " +
             std::to_string(limit);
    }
    return std::nullopt;
  }

  static std::optional<std::string> EntryWrong(const FormLine& line, std::string_view text) {
    const bool description = line.content == FormContent::Description;
    if (auto wrong = TypedWrong(Words(line), text, 0, description ? kDescriptionLength : kFieldLength))
      return wrong;
    if (line.content == FormContent::RequiredEntry && text.empty()) {
      return Words(line) + " is empty; the personal section does not go on without it";
    }
    return std::nullopt;
  }

  std::optional<std::string> ReplyWrong(const FormLine& line, std::string_view text, bool partial = false) {
    if (text.substr(0, line.text.size()) != line.text) {
      return "the line must begin with the label " + Quoted(line.text) + ", found " + Quoted(text);
    }
    const std::string_view value = text.substr(line.text.size());
    const std::string words = Words(line);
    if (line.content == FormContent::Supports9600) {
      if (value != "Y" && value != "N") {
        return "9600 must be Y or N, found " + Quoted(value);
      }
      if (!familyKnown_) return std::nullopt;
      const bool yes = !familyYes_.empty();
      if (yes && value != "Y") return "9600 must be Y: the " + familyYes_ + " reply is Y";
      if (!yes && value != "N") return "9600 must be N: none of the HST, HU, HV and OT replies is Y";
      return std::nullopt;
    }
    const bool family = In9600Family(line);
    if (auto wrong = TypedWrong(words, value, line.text.size(), kFieldLength)) {
      if (family) familyKnown_ = false;
      return wrong;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] >= 'a' && value[i] <= 'z') {
        if (family) familyKnown_ = false;
        return words + " holds the lower-case '" + std::string(1, value[i]) + "' at column " +
               std::to_string(line.text.size() + i + 1) + "; replies are upper-cased";
      }
    }
    if (!partial && !CanBeParsedReply(value)) {
      if (family) familyKnown_ = false;
      if (value.find('"') != std::string_view::npos) {
        return words + " " + Quoted(value) +
               " cannot have been typed: a reply holding a double quote does not begin with it, holds no "
               "comma "
               "and has no blank at either end";
      }
      return words + " " + Quoted(value) +
             " cannot have been typed: a reply of 255 characters holds no comma and has no blank at either "
             "end";
    }
    if (family && IsYes(std::string(value)) && familyYes_.empty())
      familyYes_ = std::string(line.text.substr(0, line.text.size() - 2));
    return std::nullopt;
  }

  void Defect(int line, std::string message) { result_.defects.push_back({line, std::move(message)}); }

  std::string_view baseName_;
  bool cut_;
  CheckedForm result_;
  std::optional<ApplicationKind> kind_;
  bool endedInside_ = false;
  bool lfAloneSeen_ = false;
  // Lines 24 to 27 as far as read: whether each was a reply, and the first that is exactly Y.
  bool familyKnown_ = true;
  std::string familyYes_;
};

}  // namespace

CheckedForm CheckForm(std::string_view bytes, std::string_view baseName, bool cut) {
  CheckedForm form = Checker(baseName, cut).Run(bytes);
  if (!form.Whole()) {
    form.values.clear();
    form.warnings.clear();
  }
  return form;
}

std::string Shown(std::string_view bytes, std::size_t limit) {
  std::string text;
  const std::size_t n = bytes.size() < limit ? bytes.size() : limit;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (!AppendEscapedControl(text, c)) AppendUtf8(text, Cp437Glyph(c));
  }
  if (bytes.size() > limit) text += "...";
  return text;
}

bool AppendEscapedControl(std::string& text, unsigned char byte) {
  if (!IsControl(byte)) return false;
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  text += hex;
  return true;
}

std::string Located(std::string_view file, int line, std::string_view message) {
  std::string text(file);
  text += ':';
  text += std::to_string(line);
  text += ": ";
  text += message;
  return text;
}

}  // namespace grelm::office
