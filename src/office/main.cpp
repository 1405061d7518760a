// grelm-form: the admissions office's reader of application forms. `check` tells whether each
// file is a whole form that grelm can write; `json` and `csv` turn the forms into records.
#include <algorithm>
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

struct Settings {
  bool ndjson = false;
  bool spreadsheet = false;
  bool summary = false;
  bool list = false;    // -l or -0: the names of the files rejected or unreadable, no messages
  char listEnd = '\n';  // what ends each name: -0's NUL
};

// A path as messages show it: UTF-8, control bytes as \xNN, so no name can drive the terminal.
std::string ShownPath(const std::string& path) {
  std::string text;
  for (char c : Utf8Path(path)) {
    if (!AppendEscapedControl(text, static_cast<unsigned char>(c))) text += c;
  }
  return text;
}

// Standard output goes out in writes of about this size.
constexpr std::size_t kWriteSize = 16 * 1024;

class Office {
 public:
  Office(Command command, const Settings& settings) : command_(command), settings_(settings) {}

  void Begin() {
    // Room for one large write and a form more, taken once: no trail of smaller blocks behind it.
    out_.reserve(kWriteSize + 16 * 1024);
    if (command_ == Command::Json && !settings_.ndjson) out_ += "[";
    if (command_ == Command::Csv) AppendCsvHeader(out_, settings_.spreadsheet);
  }

  void Argument(const std::string& argument) {
    const office::Argument what = Classify(argument);
    if (what.source.Stdin()) {
      Stdin();
      return;
    }
    switch (what.kind) {
      case Argument::Kind::Unreadable:
        ++files_;
        CannotRead(argument, what.error);
        break;
      case Argument::Kind::Directory: {
        const std::size_t before = files_, troubleBefore = unreadable_;
        WalkForms(
            what.source, [this](const FormSource& source) { Form(source); },
            [this](const std::string& shown, const std::string& reason) { CannotRead(shown, reason); });
        // Only when nothing below it was found: an error already says what could not be seen.
        if (files_ == before && unreadable_ == troubleBefore && !settings_.list)
          Note(ShownPath(argument) + ": no form (*.FRM) below it");
        break;
      }
      case Argument::Kind::Form:
        Form(what.source);
        break;
    }
  }

  int End() {
    if (command_ == Command::Json && !settings_.ndjson) out_ += written_ > 0 ? "\n]\n" : "]\n";
    Flush(true);
    if (settings_.summary) {
      const std::string summary = "grelm-form: " + std::to_string(files_) + " files, " +
                                  std::to_string(written_) + " forms, " + std::to_string(rejected_) +
                                  " rejected, " + std::to_string(unreadable_) + " unreadable\n";
      std::fputs(summary.c_str(), stderr);
    }
    return status_;
  }

 private:
  void Form(const FormSource& source) {
    const FormBytes read = ReadForm(source);
    if (read.gone) return;
    ++files_;
    Checked(source.shown, read, BaseName(source.shown));
  }

  // Standard input: whole forms back to back, each named by the line it begins at when there
  // are several.
  void Stdin() {
    ++files_;
    FormStream stream;
    FormStream::Form form;
    while (stream.Next(form)) Checked(form.several ? "-:" + std::to_string(form.line) : "-", form.bytes, "");
  }

  void Checked(const std::string& shown, const FormBytes& read, std::string_view baseName) {
    if (!read.error.empty()) {
      CannotRead(shown, read.error);
      return;
    }
    const CheckedForm form = CheckForm(read.bytes, baseName, read.cut);
    if (!form.Whole()) {
      ++rejected_;
      Raise(kNotAForm);
      if (settings_.list) {
        Listed(shown);
        return;
      }
      std::string& to = command_ == Command::Check ? out_ : err_;
      for (const FormDefect& defect : form.defects) {
        to += Located(ShownPath(shown), defect.line, defect.message) + "\n";
      }
      Flush(false);
      return;
    }
    if (!settings_.list) {
      for (const FormDefect& warning : form.warnings)
        err_ += Located(ShownPath(shown), warning.line, "warning: " + warning.message) + "\n";
    }
    switch (command_) {
      case Command::Check:
        break;
      case Command::Json:
        if (!settings_.ndjson) out_ += written_ > 0 ? ",\n" : "\n";
        AppendJsonObject(out_, shown, form);
        if (settings_.ndjson) out_ += "\n";
        break;
      case Command::Csv:
        AppendCsvRow(out_, shown, form, settings_.spreadsheet);
        break;
    }
    ++written_;
    Flush(false);
  }

  // -l and -0: the name as the system has it, for a script to move the file aside.
  void Listed(const std::string& shown) {
    out_ += shown;
    out_ += settings_.listEnd;
    Flush(false);
  }

  void CannotRead(const std::string& shown, const std::string& reason) {
    ++unreadable_;
    Raise(kTrouble);
    if (settings_.list) {
      Listed(shown);
      return;
    }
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
    } else if (all || out_.size() >= kWriteSize) {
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
  Settings settings_;
  std::string out_;
  std::string err_;
  std::size_t files_ = 0;       // the files read or tried; standard input is one
  std::size_t written_ = 0;     // the whole forms
  std::size_t rejected_ = 0;    // the forms no grelm could write
  std::size_t unreadable_ = 0;  // the files and folders that could not be read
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
  Settings settings;
  settings.ndjson = line.Has(OptionId::Ndjson);
  settings.spreadsheet = line.Has(OptionId::Spreadsheet);
  settings.summary = line.Has(OptionId::Summary);
  settings.list = line.Has(OptionId::List) || line.Has(OptionId::ListNul);
  // The last of -l and -0 given decides what ends each name.
  for (OptionId option : line.options) {
    if (option == OptionId::List) settings.listEnd = '\n';
    if (option == OptionId::ListNul) settings.listEnd = '\0';
  }
  Office office(line.command, settings);
  office.Begin();
  for (const std::string& file : line.files) office.Argument(file);
  return office.End();
}

}  // namespace
}  // namespace grelm::office

int main(int argc, char** argv) { return grelm::office::Main(argc, argv); }
