#include "form/submission.h"

#include <string>

#include "record/constants.h"

namespace grelm {
namespace {

// Every address and dial-up line stands under the text of its (A) or (B).
std::string Indented(const char* text) { return std::string("         ") + text; }

}  // namespace

void ShowSubmissionInstructions(Console& console, const ApplicationRecord& record) {
  console.ClearScreen();
  console.ShowLine("Your application form has been completed, and is contained in the file");
  console.ShowText(record.formFileName);
  console.ShowLine(".  You may submit this to Zorva Admissions in one of two ways:");
  console.ShowBlankLine();
  console.ShowLine(" (1) You can print out the form and mail it to Zorva Admissions at one of");
  console.ShowLine("     two sites, depending on your location:");
  console.ShowBlankLine();
  console.ShowLine("     (A) Systems located in Europe and Africa can mail the form to:");
  console.ShowBlankLine();
  console.ShowLine("         Zorva Admissions");
  console.ShowLine("         Tarnholm BBS, Ltd.");
  console.ShowLine(Indented(europeAfricaStreetLine));
  console.ShowLine(Indented(europeAfricaTownLine));
  console.ShowBlankLine();
  console.ShowLine("     (B) Systems located in the rest of the world can mail the form to:");
  console.ShowBlankLine();
  console.ShowLine("         Vandrel");
  console.ShowLine("         Zorva Admissions Administrator");
  console.ShowLine(Indented(restOfWorldStreetLine));
  console.ShowLine(Indented(restOfWorldTownLine));
  console.ShowBlankLine();
  console.PressAnyKey();

  console.ClearScreen();
  console.ShowLine(" (2) You can electronically upload the form to Zorva Admissions at one of");
  console.ShowLine("     two sites, depending on your location:");
  console.ShowBlankLine();
  console.ShowLine("     (A) Systems located in Europe and Africa can upload the file as a");
  console.ShowLine(Indented("comment to Sysop at Tarnholm in the U.K.: ") + europeAfricaBoardPhone + ".");
  console.ShowBlankLine();
  console.ShowLine("     (B) Systems located in the rest of the world can upload the file as");
  console.ShowLine("         a comment to Sysop at The Quillmoor in the U.S.A.:");
  console.ShowLine(Indented(supportBoardPhone) + ".  For this purpose, you do not have to register as a");
  console.ShowLine("         user of The Quillmoor.  Read the introductory screens,");
  console.ShowLine("         and when PCBoard asks if you want to register, answer NO.  You will");
  console.ShowLine("         then be able to leave a Comment to the Sysop, and upload the form");
  console.ShowLine("         into the comment.");
  console.ShowBlankLine();
  console.ShowLine("Thanks again for your interest in Zorva!");
  console.ShowBlankLine();
  console.ShowText("Vandrel, Zorva Admissions Administrator");
}

}  // namespace grelm
