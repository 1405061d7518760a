/*
 * Runs the closing instructions headless once for each form name and checks three views of the
 * same output: the transcript of both screens, the final cursor position and the raw text flow.
 * The file name comes from the rig's record and the pause is answered from its key script, so both
 * are filled before Drive. The transcript is compared whole, so a changed word, indent or blank
 * line in the instructions has to be matched here.
 */
#include "form/submission.h"

#include <gtest/gtest.h>

#include "interview/interview_rig.h"
#include "record/constants.h"

namespace grelm::testing {
namespace {

TEST(SubmissionInstructions, TwoScreensWithAPauseAndNoLineEndAtTheClose) {
  for (const char* name : {"APPLY.FRM", "UPDATE.FRM"}) {
    SCOPED_TRACE(name);
    InterviewRig rig;
    rig.record.formFileName = name;
    // One Enter answers the pause between the screens. Without it the script would run out at the
    // key wait and `returned` would stay false; an Enter too many would show up in Left() below.
    rig.Type("\n");
    EXPECT_EQ(rig.Drive([](Console& console, grelm::Run&, const ApplicationRecord& record) {
                   ShowSubmissionInstructions(console, record);
                 })
                  .status,
              0);
    ASSERT_TRUE(rig.returned);
    EXPECT_EQ(rig.h.keys.Left(), 0u);
    const std::string nine = "         ";
    // The address lines and phone numbers are spliced in from constants, so a new value there
    // needs no edit here, but the nine-blank indent before them is fixed.
    EXPECT_EQ(rig.Transcript(),
              "=== screen 1 ===\n"
              "Your application form has been completed, and is contained in the file\n" +
                  std::string(name) +
                  ".  You may submit this to Zorva Admissions in one of two ways:\n"
                  "\n"
                  " (1) You can print out the form and mail it to Zorva Admissions at one of\n"
                  "     two sites, depending on your location:\n"
                  "\n"
                  "     (A) Systems located in Europe and Africa can mail the form to:\n"
                  "\n"
                  "         Zorva Admissions\n"
                  "         Tarnholm BBS, Ltd.\n" +
                  nine + europeAfricaStreetLine + "\n" + nine + europeAfricaTownLine + "\n" +
                  "\n"
                  "     (B) Systems located in the rest of the world can mail the form to:\n"
                  "\n"
                  "         Vandrel\n"
                  "         Zorva Admissions Administrator\n" +
                  nine + restOfWorldStreetLine + "\n" + nine + restOfWorldTownLine + "\n" +
                  "\n"
                  "Press any key to continue...\n"
                  "=== screen 2 ===\n"
                  " (2) You can electronically upload the form to Zorva Admissions at one of\n"
                  "     two sites, depending on your location:\n"
                  "\n"
                  "     (A) Systems located in Europe and Africa can upload the file as a\n" +
                  nine + "comment to Sysop at Tarnholm in the U.K.: " + europeAfricaBoardPhone + ".\n" +
                  "\n"
                  "     (B) Systems located in the rest of the world can upload the file as\n"
                  "         a comment to Sysop at The Quillmoor in the U.S.A.:\n" +
                  nine + supportBoardPhone + ".  For this purpose, you do not have to register as a\n" +
                  "         user of The Quillmoor.  Read the introductory screens,\n"
                  "         and when PCBoard asks if you want to register, answer NO.  You will\n"
                  "         then be able to leave a Comment to the Sysop, and upload the form\n"
                  "         into the comment.\n"
                  "\n"
                  "Thanks again for your interest in Zorva!\n"
                  "\n"
                  "Vandrel, Zorva Admissions Administrator\n");
    // The cursor stays right after the last word, on the last line.
    EXPECT_EQ(rig.h.screen.CursorRow(), 16);
    // Both positions count from 0: the closing line is the 17th of screen 2, hence row 16, and its
    // 39 characters fill columns 0 to 38.
    EXPECT_EQ(rig.h.screen.CursorCol(), 39);
    // The transcript shows a line end after the last word though none was written. The flow proves
    // its absence, and shows the one blank that the spacer line holds.
    EXPECT_TRUE(rig.flow.text.ends_with("Zorva!\n \nVandrel, Zorva Admissions Administrator"));
  }
}

}  // namespace
}  // namespace grelm::testing
