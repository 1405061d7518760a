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

#include "office/form_check.h"
#include "office/form_output.h"
#include "office/form_sources.h"
#include "version.h"

namespace grelm::office {
namespace {

enum Status { kAllForms = 0, kNotAForm = 1, kTrouble = 2 };

constexpr const char* kUsage =
    "Usage: grelm-form check FILE...\n"
    "       grelm-form json [--ndjson] FILE...\n"
    "       grelm-form csv [--spreadsheet] FILE...\n"
    "Checks Zorva application forms (APPLY.FRM, UPDATE.FRM) exactly, or writes them as JSON or CSV.\n"
    "A directory stands for every *.FRM file below it; - reads one form from standard input.\n"
    "Exit status: 0 every file is a form, 1 some file is not, 2 a usage error or a file that cannot be "
    "read.\n";

enum class Command { Check, Json, Csv };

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
        const std::size_t before = files_, troubleBefore = unreadable_;
        WalkForms(
            what.source, [this](const FormSource& source) { Form(source); },
            [this](const std::string& shown, const std::string& reason) { CannotRead(shown, reason); });
        // Only when nothing below it was found: an error already says what could not be seen.
        if (files_ == before && unreadable_ == troubleBefore)
          Note(ShownPath(argument) + ": no form (*.FRM) below it");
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
    const FormBytes read = ReadForm(source);
    if (read.gone) return;
    ++files_;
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
    ++unreadable_;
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
  std::size_t files_ = 0;       // the files read or tried
  std::size_t unreadable_ = 0;  // the files and folders that could not be read
  std::size_t written_ = 0;
  int status_ = kAllForms;
  bool outputFailed_ = false;
};

int UsageError(const std::string& what) {
  std::fprintf(stderr, "grelm-form: %s\n%s", what.c_str(), kUsage);
  return kTrouble;
}

int Main(int argc, char** argv) {
#ifdef _WIN32
  // The bytes as written: CSV rows end in CR LF, JSON lines in LF alone.
  _setmode(1, _O_BINARY);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return kAllForms;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("grelm-form %s\n", GRELM_VERSION);
    return kAllForms;
  }
  if (args.empty()) return UsageError("no command given");
  Command command;
  if (args[0] == "check") {
    command = Command::Check;
  } else if (args[0] == "json") {
    command = Command::Json;
  } else if (args[0] == "csv") {
    command = Command::Csv;
  } else {
    return UsageError("unknown command '" + ShownPath(args[0]) + "'");
  }
  bool ndjson = false;
  bool spreadsheet = false;
  std::vector<std::string> files;
  bool options = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--ndjson" && command == Command::Json) {
      ndjson = true;
    } else if (options && arg == "--spreadsheet" && command == Command::Csv) {
      spreadsheet = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option '" + ShownPath(arg) + "' for " + args[0]);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return UsageError("no FILE given");
  Office office(command, ndjson, spreadsheet);
  office.Begin();
  for (const std::string& file : files) office.Argument(file);
  return office.End();
}

}  // namespace
}  // namespace grelm::office

int main(int argc, char** argv) { return grelm::office::Main(argc, argv); }
