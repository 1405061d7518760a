// grelm-form: the admissions office's reader of application forms. `check` tells whether each
// file is a whole form that grelm can write; `json` and `csv` turn the forms into records.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "office/command_line.h"
#include "office/form_check.h"
#include "office/form_output.h"
#include "office/form_sources.h"
#include "version.h"

namespace grelm::office {
namespace {

enum Status { kAllForms = 0, kNotAForm = 1, kTrouble = 2 };

// A path as messages show it: UTF-8, control bytes as \xNN, so no name can drive the terminal.
std::string ShownPath(const std::string& path) {
  std::string text;
  for (char c : Utf8Path(path)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

class Office {
 public:
  Office(Command command, bool ndjson, bool spreadsheet)
      : command_(command), ndjson_(ndjson), spreadsheet_(spreadsheet) {}

  void Begin() {
    if (command_ == Command::Json && !ndjson_) out_ += "[";
    if (command_ == Command::Csv) AppendCsvHeader(out_);
  }

  void Argument(const std::string& argument) {
    const office::Argument what = Classify(argument);
    switch (what.kind) {
      case Argument::Kind::Unreadable:
        CannotRead(argument, what.error);
        break;
      case Argument::Kind::Directory: {
        const std::size_t before = forms_;
        WalkForms(
            what.source, [this](const FormSource& source) { Form(source); },
            [this](const std::string& shown, const std::string& reason) { CannotRead(shown, reason); });
        if (forms_ == before) Note(ShownPath(argument) + ": no form (*.FRM) below it");
        break;
      }
      case Argument::Kind::Form:
        Form(what.source);
        break;
    }
  }

  int End() {
    if (command_ == Command::Json && !ndjson_) out_ += written_ > 0 ? "\n]\n" : "]\n";
    Flush(true);
    return status_;
  }

 private:
  void Form(const FormSource& source) {
    ++forms_;
    const FormBytes read = ReadForm(source);
    if (!read.error.empty()) {
      CannotRead(source.shown, read.error);
      return;
    }
    const CheckedForm form = CheckForm(read.bytes, source.Stdin() ? "" : BaseName(source.shown), read.cut);
    if (!form.Whole()) {
      Raise(kNotAForm);
      std::string& to = command_ == Command::Check ? out_ : err_;
      for (const FormDefect& defect : form.defects) {
        to += ShownPath(source.shown) + ":" + std::to_string(defect.line) + ": " + defect.message + "\n";
      }
      Flush(false);
      return;
    }
    switch (command_) {
      case Command::Check:
        break;
      case Command::Json:
        if (!ndjson_) out_ += written_ > 0 ? ",\n" : "\n";
        AppendJsonObject(out_, source.shown, form);
        if (ndjson_) out_ += "\n";
        break;
      case Command::Csv:
        AppendCsvRow(out_, source.shown, form, spreadsheet_);
        break;
    }
    ++written_;
    Flush(false);
  }

  void CannotRead(const std::string& shown, const std::string& reason) {
    Raise(kTrouble);
    Note(ShownPath(shown) + ": " + reason);
  }

  void Note(const std::string& text) {
    err_ += "grelm-form: " + text + "\n";
    Flush(false);
  }

  void Raise(Status status) {
    if (status > status_) status_ = status;
  }

  // Standard output in large writes; messages at once, after what came before them.
  void Flush(bool all) {
    if (!err_.empty()) {
      Write(stdout, out_);
      Write(stderr, err_);
    } else if (all || out_.size() >= 64 * 1024) {
      Write(stdout, out_);
    }
    if (all && std::fflush(stdout) != 0 && !outputFailed_) {
      outputFailed_ = true;
      std::fprintf(stderr, "grelm-form: standard output: %s\n", std::strerror(errno));
    }
    if (outputFailed_) status_ = kTrouble;
  }

  void Write(std::FILE* to, std::string& text) {
    if (text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), to) != text.size() && to == stdout && !outputFailed_) {
      outputFailed_ = true;
      std::fprintf(stderr, "grelm-form: standard output: %s\n", std::strerror(errno));
    }
    if (to == stderr) std::fflush(stderr);
    text.clear();
  }

  Command command_;
  bool ndjson_;
  bool spreadsheet_;
  std::string out_;
  std::string err_;
  std::size_t forms_ = 0;
  std::size_t written_ = 0;
  int status_ = kAllForms;
  bool outputFailed_ = false;
};

int UsageError(const std::string& what) {
  std::fprintf(stderr, "grelm-form: %s\n%s", what.c_str(), OfficeUsage().c_str());
  return kTrouble;
}

int Main(int argc, char** argv) {
#ifdef _WIN32
  // The bytes as written: CSV rows end in CR LF, JSON lines in LF alone.
  _setmode(1, _O_BINARY);
#endif
  const OfficeLineResult parsed = ParseOfficeLine(std::vector<std::string>(argv + 1, argv + argc), ShownPath);
  if (!parsed.line) return UsageError(parsed.error);
  const OfficeLine& line = *parsed.line;
  switch (line.action) {
    case OfficeLine::Action::Help:
      std::fputs(OfficeHelp().c_str(), stdout);
      return kAllForms;
    case OfficeLine::Action::Version:
      std::printf("grelm-form %s\n", GRELM_VERSION);
      return kAllForms;
    case OfficeLine::Action::Run:
      break;
  }
  Office office(line.command, line.Has(OptionId::Ndjson), line.Has(OptionId::Spreadsheet));
  office.Begin();
  for (const std::string& file : line.files) office.Argument(file);
  return office.End();
}

}  // namespace
}  // namespace grelm::office

int main(int argc, char** argv) { return grelm::office::Main(argc, argv); }
