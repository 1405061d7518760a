#include "form/form_writer.h"

#include <cstdlib>
#include <string_view>

#include "console/where.h"
#include "form/form_file.h"
#include "record/application_record.h"

namespace grelm {

namespace {

constexpr std::size_t kDescriptionLength = 55;

// One form on its way to disk. Each step takes its caller's place, so that a failure's report
// points at the line of the form that failed.
class FormWriting {
 public:
  FormWriting(RunControl& run, FileLayer& files) : run_(run), file_(files) {}

  // The screen says the form is being written while the disk may take its time.
  void Step(Where where = {}) {
    run_.ShowNow();
    run_.Step(where);
  }

  void Open(const std::string& name, Where where = {}) {
    Step(where);
    if (RunError error = file_.Open(name); error != RunError::None) run_.FailRun(error);
    open_ = run_.KeepOpen([this] { return file_.Close(); });
  }

  void Line(std::string_view text, Where where = {}) {
    Step(where);
    if (RunError error = file_.WriteLine(text); error != RunError::None) Fail(error);
  }

  // A capability line: its label and the stored reply, written as one line.
  void Line(std::string_view label, const std::string& value, Where where = {}) {
    std::string text(label);
    text += value;
    Line(text, where);
  }

  void Close(Where where = {}) {
    Step(where);
    const RunError error = file_.Close();
    open_ = {};
    if (error != RunError::None) run_.FailRun(error);
  }

 private:
  // The file closed itself on the failure: the run has nothing left to close.
  [[noreturn]] void Fail(RunError error) {
    open_ = {};
    run_.FailRun(error);
    // g++ does not carry [[noreturn]] through a virtual call; the run never comes back.
    std::abort();
  }

  RunControl& run_;
  FormFile file_;
  // Declared after the file: unwinding from an end of the run, the run's list forgets the file
  // before the file goes.
  OpenFiles::Token open_;
};

}  // namespace

void WriteApplicationForm(ApplicationRecord& record, RunControl& run, FileLayer& files) {
  FormWriting form(run, files);
  form.Open(record.formFileName);

  form.Line("****************************************************");
  form.Line("*          PLEASE DO NOT EDIT THIS FORM!           *");
  form.Line("* If you need to revise your answers, please rerun *");
  form.Line("* GRELM.EXE rather than using an external editor.  *");
  form.Line("* Our parsing software will reject edited forms.   *");
  // The form's own version, v.2.4, which is not the program's: the banner's v.2.5 is the
  // program's.
  form.Line("***************Created by GRELM v.2.4***************");

  if (IsYes(record.vendorReply)) {
    form.Line("Vendor Application");
  } else if (IsYes(record.memberReply)) {
    form.Line("Member Update Application");
  } else {
    form.Line("New Member Application");
  }

  form.Line(record.sysopName);
  form.Line(record.coSysopName);
  form.Line(record.streetAddress);
  form.Line(record.city);
  form.Line(record.stateProvince);
  form.Line(record.postalCode);
  form.Line(record.homePhone);
  form.Line(record.workPhone);

  // An earlier pass's "Y" to the prefix question outlives a later trademark "Y", which skips it.
  if (IsYes(record.thePrefixReply)) {
    form.Line("The");
  } else if (IsYes(record.trademarkReply)) {
    form.Line("tm");
  } else {
    form.Line(" ");
  }

  form.Line(record.bbsName);
  form.Line(record.bbsCity);
  form.Line(record.bbsState);
  form.Line(record.bbsPhone);
  form.Line(record.nodeCount);
  form.Line(record.softwareName);
  form.Line(record.operationLength);

  // The replies as stored, not as yes or no: the office reads whatever was typed.
  form.Line("HST: ", record.hstReply);
  form.Line("HU: ", record.hayesUltraReply);
  form.Line("HV: ", record.hayesVSeriesReply);
  form.Line("OT: ", record.other9600Reply);
  form.Line("300: ", record.baud300Reply);
  form.Line("1200: ", record.baud1200Reply);
  form.Line("2400: ", record.baud2400Reply);
  form.Line("9600: ", record.supports9600);
  form.Line("V.32: ", record.v32Reply);
  form.Line("V.32B: ", record.v32bisReply);
  form.Line("ER: ", record.errorCorrectionReply);
  form.Line("DC: ", record.compressionReply);

  form.Step();
  if (record.description.size() > kDescriptionLength) record.description.resize(kDescriptionLength);
  form.Line(record.description);

  if (IsYes(record.memberReply)) form.Line(record.hubName);
  if (IsYes(record.vendorReply)) form.Line(record.vendorProduct);

  form.Close();
}

}  // namespace grelm
