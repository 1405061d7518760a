#include "interview/personal.h"

#include <string>

#include "form/form_layout.h"

namespace grelm {
namespace {

// Asks the whole section once. Returns false when the location reply is neither "Y" nor "N" or
// a required entry was left empty: the section is then asked again from its first screen.
bool AskPersonalData(Console& console, Run& run, ApplicationRecord& record) {
  console.ClearScreen();
  console.ShowLine("The following section asks for some personal data...");
  console.ShowBlankLine();
  record.northAmericaReply = console.AskReply("Is your system located in the USA or Canada (Y/N)");
  run.Step(Where{});
  if (!IsYesOrNo(record.northAmericaReply)) return false;

  console.ShowBlankLine();
  console.ShowLine("Enter the name of the person to whom the BBS software is licensed.");
  record.sysopName = console.EnterLine("Primary Sysop Name: ");

  console.ShowBlankLine();
  console.ShowLine("Does your system have a second sysop (co-sysop) who could be contacted");
  console.ShowLine("in the event your were unavailable?  If so, please enter that person's");
  console.ShowLine("name, or <ENTER> if none, on the following line.");
  record.coSysopName = console.EnterLine("Co-Sysop: ");

  console.ShowBlankLine();
  console.ShowLine("For the primary sysop, please enter the following information.");
  console.ShowBlankLine();
  record.streetAddress = console.EnterLine("Street Address: ");
  record.city = console.EnterLine("City: ");
  record.stateProvince = console.EnterLine("State/Province: ");
  record.postalCode = console.EnterLine("Zip/Postal Code: ");

  run.Step(Where{});
  if (IsYes(record.northAmericaReply)) {
    console.ShowLine("Please input your phone numbers using the following format:");
    console.ShowLine("                         (xxx) xxx-xxxx");
  }
  record.homePhone = console.EnterLine("HOME Voice Phone Number: ");
  record.workPhone = console.EnterLine("WORK Voice Phone Number: ");

  run.Step(Where{});
  // The form's layout says which entries may not stay empty: the co-sysop alone may.
  for (const FormLine& line : kFormLines) {
    if (line.content == FormContent::RequiredEntry && (record.*line.field).empty()) {
      console.ShowBlankLine();
      console.ShowLine("All questions must be answered for the application to be generated;");
      console.ShowLine("please try again.");
      console.ShowBlankLine();
      console.PressAnyKey();
      return false;
    }
  }
  return true;
}

struct ReviewLine {
  const char* label;  // right-aligned on the colon
  std::string ApplicationRecord::*value;
};

constexpr ReviewLine kPersonalReview[] = {
    {"     Sysop Name: ", &ApplicationRecord::sysopName},
    {"  Co-Sysop Name: ", &ApplicationRecord::coSysopName},
    {" Street Address: ", &ApplicationRecord::streetAddress},
    {"           City: ", &ApplicationRecord::city},
    {" State/Province: ", &ApplicationRecord::stateProvince},
    {"Zip/Postal Code: ", &ApplicationRecord::postalCode},
    {"     Home Phone: ", &ApplicationRecord::homePhone},
    {"     Work Phone: ", &ApplicationRecord::workPhone},
};

void ShowPersonalReview(Console& console, const ApplicationRecord& record) {
  console.ClearScreen();
  for (const ReviewLine& line : kPersonalReview) {
    console.ShowText(line.label);
    console.ShowLine(record.*line.value);
  }
  console.ShowBlankLine();
}

}  // namespace

void PersonalData(Console& console, Run& run, ApplicationRecord& record) {
  // Each restart point is a case: going back sets `at` and goes round again; in sequence a case
  // runs on into the next.
  enum class RestartPoint { PersonalSection, PersonalReview };
  RestartPoint at = RestartPoint::PersonalSection;
  for (;;) {
    switch (at) {
      case RestartPoint::PersonalSection:
        if (!AskPersonalData(console, run, record)) {
          at = RestartPoint::PersonalSection;
          continue;
        }
        [[fallthrough]];

      case RestartPoint::PersonalReview:
        ShowPersonalReview(console, record);
        record.personalConfirmReply = console.AskReply("Is the above information correct (Y/N)");
        run.Step(Where{});
        if (IsNo(record.personalConfirmReply)) {
          at = RestartPoint::PersonalSection;
          continue;
        }
        if (!IsYes(record.personalConfirmReply)) {
          at = RestartPoint::PersonalReview;
          continue;
        }
        console.ShowBlankLine();
        return;
    }
  }
}

}  // namespace grelm
