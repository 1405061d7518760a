#include "interview/opening.h"

#include <string>

#include "form/form_layout.h"

#include "record/constants.h"

namespace grelm {
namespace {

void ShowBanner(Console& console) {
  console.ClearScreen();
  console.ShowLine("Zorva Application Generator v.2.5");
  console.ShowLine(authorNoticeLine);
  console.ShowLine(std::string("The Quillmoor: ") + supportBoardPhone);
  console.ShowBlankLine();
  console.ShowLine("You may hit the BREAK key at any time to exit from this program.");
  console.ShowBlankLine();
  console.PressAnyKey();
}

void ShowIntroduction(Console& console) {
  console.ClearScreen();
  console.ShowLine("Since you're running this package, we'll assume that you're either a");
  console.ShowLine("current Zorva sysop who wants to file an update of board information,");
  console.ShowLine("or a sysop who wishes to apply for new membership in Zorva.");
  console.ShowBlankLine();
  console.ShowLine("Please be sure to read the accompanying documentation file, GRELM.DOC,");
  console.ShowLine("which contains important information about Zorva, and can answer most");
  console.ShowLine("of the frequently asked questions about the network.");
  console.ShowBlankLine();
  console.ShowLine("This program will ask you a number of questions, compile your answers,");
  console.ShowLine("and create an application form that can either be electronically uploaded");
  console.ShowLine("to the appropriate dropoff point, or printed out and mailed in to Zorva");
  console.ShowLine("Admissions at the appropriate mailing sites.");
  console.ShowBlankLine();
}

void ShowVendorExplanation(Console& console) {
  console.ClearScreen();
  console.ShowLine("Vendors of software and/or hardware can apply for a special Vendor");
  console.ShowLine("Membership in Zorva.  Vendor Members have the opportunity to establish");
  console.ShowLine("a technical support conference for their wares; this conference is made");
  console.ShowLine("available to every Zorva network system, providing the possibility of");
  console.ShowLine("worldwide coverage.  Vendor Membership is a special category, and many");
  console.ShowLine("of our normal admissions criteria are waived.  As a result of this,");
  console.ShowLine("however, Vendor Members are permitted to carry only a very few of the");
  console.ShowLine("hundreds of Zorva conferences that are available to regular members.");
  console.ShowBlankLine();
}

void ShowWelcome(Console& console) {
  console.ClearScreen();
  console.ShowLine("Thank you for your interest in Zorva, the oldest echomail network of");
  console.ShowLine("PCBoard bulletin board systems (and now incorporating both Wildcat!");
  console.ShowLine("and RemoteAccess systems as well).  We take pride in the quality of our");
  console.ShowLine("member boards and in the professionalism of their sysops.");
  console.ShowBlankLine();
  console.ShowLine("Please note that by submitting your application for membership in Zorva,");
  console.ShowLine("you agree that acceptance or rejection of your application will be at ");
  console.ShowLine("the sole discretion of Zorva admissions.");
  console.ShowBlankLine();
}

void ShowUpdateNotice(Console& console) {
  console.ClearScreen();
  console.ShowLine("Thanks for taking the time to keep our records up to date.  Once you've");
  console.ShowLine("answered the questions, UPDATE.FRM will be generated for you.  All you have");
  console.ShowLine("to do is call the Quillmoor and upload it as a comment to the");
  console.ShowLine("sysop, and our records will be updated.  Thanks again.");
  console.ShowBlankLine();
}

void ExitDocumentationNotRead(Console& console) {
  console.ClearScreen();
  console.ShowLine("GRELM.DOC contains important information about Zorva, including the");
  console.ShowLine("minimum application requirements.  Please read the file (it's not very");
  console.ShowLine("long) before filling out this application.  Thanks.");
  console.ShowBlankLine();
}

void ExitRequirementsNotMet(Console& console) {
  console.ClearScreen();
  console.ShowLine("We regret that at the present time, due to the limited manpower we have");
  console.ShowLine("available to carry out reviews of applicant systems, we cannot accept");
  console.ShowLine("applications from systems that do not meet the minimum admissions");
  console.ShowLine("requirements.  As a result, the application form will not be generated.");
  console.ShowBlankLine();
}

void ExitNothingToDo(Console& console) {
  console.ClearScreen();
  console.ShowLine("Since you're neither a current sysop updating board information or a");
  console.ShowLine("prospective new member of Zorva, there isn't much point in running the");
  console.ShowLine("program, is there?");
  console.ShowBlankLine();
}

}  // namespace

bool OpeningScreens(Console& console, Run& run, ApplicationRecord& record) {
  ShowBanner(console);

  // Each restart point is a case: going back sets `at` and goes round again; in sequence a case
  // runs on into the next.
  enum class RestartPoint { IntroScreen, VendorScreen };
  RestartPoint at = RestartPoint::IntroScreen;
  for (;;) {
    switch (at) {
      case RestartPoint::IntroScreen:
        ShowIntroduction(console);
        record.docReadReply = console.AskReply("Let's begin: Have you read GRELM.DOC (Y/N)");
        run.Step(Where{});
        if (!IsYesOrNo(record.docReadReply)) {
          at = RestartPoint::IntroScreen;
          continue;
        }
        if (IsNo(record.docReadReply)) {
          ExitDocumentationNotRead(console);
          return false;
        }

        console.ShowBlankLine();
        console.ShowLine("Does your system meet the minimum admission requirements stated in");
        record.requirementsReply = console.AskReply("GRELM.DOC (Y/N)");
        run.Step(Where{});
        if (!IsYesOrNo(record.requirementsReply)) {
          at = RestartPoint::IntroScreen;
          continue;
        }
        if (IsNo(record.requirementsReply)) {
          ExitRequirementsNotMet(console);
          return false;
        }

        console.ShowBlankLine();
        record.memberReply = console.AskReply("Is your BBS currently a member of Zorva (Y/N)");
        run.Step(Where{});
        if (!IsYesOrNo(record.memberReply)) {
          at = RestartPoint::IntroScreen;
          continue;
        }

        run.Step(Where{});
        record.formFileName = FileNameOf(IsYes(record.memberReply) ? ApplicationKind::MemberUpdate
                                                                   : ApplicationKind::NewMember);

        run.Step(Where{});
        if (IsYes(record.memberReply)) {
          ShowUpdateNotice(console);
          console.PressAnyKey();
          return true;
        }

        record.applyingReply = console.AskReply("Are you a sysop applying for membership in Zorva (Y/N)");
        run.Step(Where{});
        if (IsNo(record.applyingReply)) {
          ExitNothingToDo(console);
          return false;
        }
        [[fallthrough]];

      case RestartPoint::VendorScreen:
        ShowVendorExplanation(console);
        record.vendorReply = console.AskReply("Are you applying for Vendor Membership in Zorva (Y/N)");
        run.Step(Where{});
        if (!IsYesOrNo(record.vendorReply)) {
          at = RestartPoint::VendorScreen;
          continue;
        }
        run.Step(Where{});
        if (IsYes(record.vendorReply)) {
          record.vendorProduct = console.EnterLine("What software and/or hardware product do you market: ");
        }
        ShowWelcome(console);
        console.PressAnyKey();
        return true;
    }
  }
}

}  // namespace grelm
