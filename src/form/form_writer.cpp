#include "form/form_writer.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/line_editor.h"
#include "console/where.h"
#include "form/form_file.h"
#include "form/form_layout.h"
#include "record/application_record.h"

namespace grelm {

// The form holds what the line editor takes, and the office's reader holds it to that.
static_assert(kFieldLength == kMaxEntry);

namespace {

// One form on its way to disk, line by line in the order of the form's layout. Each step takes
// its caller's place for a failure's report.
class FormWriting {
 public:
  FormWriting(RunControl& run, FileLayer& files) : run_(run), file_(files) { run_.FormBeingWritten(true); }

  // The screen says the form is being written while the disk may take its time.
  void Step(Where where = {}) {
    run_.ShowNow();
    run_.Step(where);
  }

  void Open(const std::string& name, Where where = {}) {
    Step(where);
    if (RunError error = file_.Open(name); error != RunError::None) run_.FailRun(error);
    open_ = run_.KeepOpen([this] {
      const RunError error = file_.Close();
      if (error != RunError::None) NameFailedLine();
      return error;
    });
  }

  void Line(std::string_view text, Where where = {}) {
    Step(where);
    steps_.push_back(where);
    if (RunError error = file_.WriteLine(text); error != RunError::None) Fail(error);
  }

  // A capability line's label (empty for the others) and the stored value, written as one line.
  void Line(std::string_view label, const std::string& value, Where where = {}) {
    std::string text(label);
    text += value;
    Line(text, where);
  }

  void Close(Where where = {}) {
    Step(where);
    const RunError error = file_.Close();
    open_ = {};
    if (error != RunError::None) {
      NameFailedLine();
      run_.FailRun(error);
    }
    run_.FormBeingWritten(false);
  }

 private:
  // A line goes out with the next one or at the close: its failure's report names the line's
  // own step, as a write of that line alone would have.
  void NameFailedLine() {
    const std::size_t line = file_.FailedLine();
    if (line > 0 && line <= steps_.size()) run_.At(steps_[line - 1]);
  }

  // The file closed itself on the failure: the run has nothing left to close.
  [[noreturn]] void Fail(RunError error) {
    open_ = {};
    NameFailedLine();
    run_.FailRun(error);
    // g++ does not carry [[noreturn]] through a virtual call; the run never comes back.
    std::abort();
  }

  RunControl& run_;
  FormFile file_;
  // Each line's step, in the order the lines were handed over.
  std::vector<Where> steps_;
  // Declared after the file: unwinding from an end of the run, the run's list forgets the file
  // before the file goes.
  OpenFiles::Token open_;
};

}  // namespace

void WriteApplicationForm(ApplicationRecord& record, RunControl& run, FileLayer& files) {
  FormWriting form(run, files);
  form.Open(record.formFileName);

  const ApplicationKind kind = KindOf(record);
  for (const FormLine& line : kFormLines) {
    if (!HasLine(line, kind)) continue;
    // Each line's write is a step of its own in a failure's report: the layout's row names it.
    const Where at("form_layout.h", static_cast<unsigned>(line.number));
    switch (line.content) {
      case FormContent::Header:
        form.Line(line.text, at);
        break;
      case FormContent::Kind:
        form.Line(KindText(kind), at);
        break;
      case FormContent::NamePrefix:
        form.Line(NamePrefixOf(record), at);
        break;
      case FormContent::Description:
        // The cut is a step of its own: a BREAK before it leaves the record's description whole.
        form.Step();
        if (record.description.size() > kDescriptionLength) record.description.resize(kDescriptionLength);
        form.Line(record.description, at);
        break;
      case FormContent::Entry:
      case FormContent::RequiredEntry:
      case FormContent::SoftwareName:
      case FormContent::OperationLength:
      case FormContent::Reply:
      case FormContent::Supports9600:
        // The replies as stored, not as yes or no: the office reads whatever was typed.
        form.Line(line.text, record.*line.field, at);
        break;
    }
  }

  form.Close();
}

}  // namespace grelm
