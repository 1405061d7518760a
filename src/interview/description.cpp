#include "interview/description.h"

#include "form/form_writer.h"
#include "form/submission.h"

namespace grelm {

void DescriptionAndHub(Console& console, Run& run, ApplicationRecord& record, FileLayer& forms) {
  console.ClearScreen();
  console.ShowLine("You can enter an optional string (up to 55 characters) to describe your");
  console.ShowLine("system.  This description will appear in the Zorva membership listing.");
  // The ruler marks the 55 columns the form keeps, right under where the entry starts.
  console.ShowLine("             <----------------------------------------------------->");
  record.description = console.EnterLine("Description: ");
  console.ShowBlankLine();
  run.Step(Where{});
  if (IsYes(record.memberReply)) {
    record.hubName = console.EnterLine("Enter the name of the Zorva hub you currently connect to: ");
  }
  console.ShowText(record.formFileName);
  console.ShowLine(" will now be created in the current directory.");

  WriteApplicationForm(record, run, forms);
  ShowSubmissionInstructions(console, record);
}

}  // namespace grelm
