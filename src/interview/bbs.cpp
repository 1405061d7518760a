#include "interview/bbs.h"

#include <cmath>
#include <string>
#include <string_view>

#include "form/form_layout.h"

namespace grelm {
namespace {

struct MenuChoice {
  const char* menuLine;
  std::string_view value;  // the text the choice stores (the form's own); empty for a choice that refuses
};

constexpr MenuChoice kSoftwareMenu[] = {
    {"                       (1)  PCBoard", kSoftwareNames[0]},
    {"                       (2)  Wildcat!", kSoftwareNames[1]},
    {"                       (3)  RemoteAccess", kSoftwareNames[2]},
    {"                       (4)  All others", {}},
};

constexpr MenuChoice kOperationMenu[] = {
    {"                              (1) Less than 6 months", {}},
    {"                              (2) 6 months to 1 year", kOperationLengths[0]},
    {"                              (3) 1 to 2 years", kOperationLengths[1]},
    {"                              (4) 2 to 3 years", kOperationLengths[2]},
    {"                              (5) 3 to 4 years", kOperationLengths[3]},
    {"                              (6) 4 to 5 years", kOperationLengths[4]},
    {"                              (7) More than 5 years", kOperationLengths[5]},
};

// A number between two choices would match none and leave its text unset, so it counts as
// outside the menu like 0 or 5 do.
template <std::size_t N>
bool OutsideMenu(float choice, const MenuChoice (&)[N]) {
  return choice < 1.0f || choice > static_cast<float>(N) || choice != std::floor(choice);
}

template <std::size_t N>
const MenuChoice& Chosen(float choice, const MenuChoice (&menu)[N]) {
  return menu[static_cast<std::size_t>(choice) - 1];
}

void ExitUnsupportedSoftware(Console& console) {
  console.ClearScreen();
  console.ShowLine("Zorva currently supports only PCBoard, Wildcat! and RemoteAccess.  Since");
  console.ShowLine("you have indicated that you run some other bulletin board software, the");
  console.ShowLine("application form will not be generated.");
  console.ShowBlankLine();
}

void ExitTooShortOperation(Console& console) {
  console.ClearScreen();
  console.ShowLine("We regret that at the present time, due to the limited manpower we have");
  console.ShowLine("available to carry out reviews of applicant systems, we cannot accept");
  console.ShowLine("applications from systems that do not meet the minimum admissions");
  console.ShowLine("requirements.  One of those requirements is that a system have been");
  console.ShowLine("in operation at least six months in its current location and running its");
  console.ShowLine("current software.  Since your system does not meet that requirement, the");
  console.ShowLine("application form will not be generated.");
}

}  // namespace

bool BbsIdentity(Console& console, Run& run, ApplicationRecord& record) {
  // Each restart point is a case: going back sets `at` and goes round again; in sequence a case
  // runs on into the next.
  enum class RestartPoint { BbsSection, SoftwareMenu };
  RestartPoint at = RestartPoint::BbsSection;
  for (;;) {
    switch (at) {
      case RestartPoint::BbsSection:
        console.ClearScreen();
        console.ShowLine("The following section asks for some information about your BBS... ");
        console.ShowBlankLine();
        record.trademarkReply = console.AskReply("Is there a trademark associated with your BBS name (Y/N)");
        run.Step(Where{});
        if (!IsYesOrNo(record.trademarkReply)) {
          at = RestartPoint::BbsSection;
          continue;
        }
        // A trademarked name is entered whole, "The" included, so the prefix is not asked.
        run.Step(Where{});
        if (!IsYes(record.trademarkReply)) {
          record.thePrefixReply = console.AskReply("Does your BBS name begin with the prefix 'The' (Y/N)");
          run.Step(Where{});
          if (!IsYesOrNo(record.thePrefixReply)) {
            at = RestartPoint::BbsSection;
            continue;
          }
          console.ShowBlankLine();
          console.ShowLine("Enter your BBS name.  Unless the name is trademarked, please exclude");
          console.ShowLine("the prefix 'The' as it will be added automatically depending on your");
          console.ShowLine("answer to the above question.  For example, 'The Shanty' would be");
          console.ShowLine("entered as 'Shanty', while 'The Shanty (tm)' would be entered as 'The");
          console.ShowLine("Shanty (tm)'.");
        }
        console.ShowBlankLine();
        record.bbsName = console.EnterLine("BBS Name: ");
        record.bbsCity = console.EnterLine("BBS City: ");
        record.bbsState = console.EnterLine("BBS State: ");
        run.Step(Where{});
        if (IsYes(record.northAmericaReply)) {
          console.ShowLine("Please input your phone number using the following format:");
          console.ShowLine("               (xxx) xxx-xxxx");
        }
        record.bbsPhone = console.EnterLine("BBS Phone No.: ");
        record.nodeCount = console.EnterLine("No. of Nodes: ");
        [[fallthrough]];

      case RestartPoint::SoftwareMenu: {
        console.ClearScreen();
        console.ShowLine("Enter the number corresponding to your BBS Software: ");
        for (const MenuChoice& choice : kSoftwareMenu) console.ShowLine(choice.menuLine);
        record.softwareChoice = console.AskNumber("BBS software (1 - 4)");
        run.Step(Where{});
        if (OutsideMenu(record.softwareChoice, kSoftwareMenu)) {
          at = RestartPoint::SoftwareMenu;
          continue;
        }
        run.Step(Where{});
        const MenuChoice& software = Chosen(record.softwareChoice, kSoftwareMenu);
        if (software.value.empty()) {
          ExitUnsupportedSoftware(console);
          return false;
        }
        record.softwareName = std::string(software.value);

        console.ShowBlankLine();
        console.ShowLine("Enter the number corresponding to the length of operation of your system");
        console.ShowLine("at its current location and using " + record.softwareName + ":");
        for (const MenuChoice& choice : kOperationMenu) console.ShowLine(choice.menuLine);
        record.operationChoice = console.AskNumber("Length of Operation (1 - 7)");
        run.Step(Where{});
        if (OutsideMenu(record.operationChoice, kOperationMenu)) {
          at = RestartPoint::SoftwareMenu;
          continue;
        }
        run.Step(Where{});
        const MenuChoice& length = Chosen(record.operationChoice, kOperationMenu);
        if (length.value.empty()) {
          ExitTooShortOperation(console);
          return false;
        }
        record.operationLength = std::string(length.value);
        return true;
      }
    }
  }
}

}  // namespace grelm
