#include <gtest/gtest.h>

#include <vector>

#include "interview/interview_rig.h"

namespace grelm::testing {
namespace {

const std::string kPersonal =
    "N\nJan de Vries\n\nKeizersgracht 12\nAmsterdam\nNoord-Holland\n1015 CX\n+31 20 555 0101\n"
    "+31 20 555 0102\nY\n";

std::string AnswersExample() {
  return ReadBytes(std::filesystem::path(GRELM_TEST_DATA) / ".." / ".." / "docs" / "answers-example.txt");
}

std::vector<std::string> FormLines(const std::string& form) {
  EXPECT_TRUE(form.empty() || form.ends_with("\r\n")) << "the form ends with a line end";
  return CrLfLines(form);
}

struct RunResult {
  std::string transcript;
  std::string flow;
  std::string form;  // empty when no form was written
  ApplicationRecord record;
};

// A whole run from the first screen to its end, in a directory of its own; checks that the
// script was used up exactly and that the interview returned by itself.
RunResult WholeRun(const std::string& answers) {
  ScratchDir dir;
  InterviewRig rig;
  rig.Type(answers);
  RunExit exit = rig.Interview();
  EXPECT_EQ(exit.status, 0);
  EXPECT_TRUE(rig.returned);
  EXPECT_EQ(rig.h.keys.Left(), 0u);
  RunResult result{rig.Transcript(), rig.flow.text, "", rig.record};
  if (!rig.record.formFileName.empty() && std::filesystem::exists(rig.record.formFileName)) {
    result.form = ReadBytes(rig.record.formFileName);
  }
  EXPECT_EQ(dir.Files(), result.form.empty() ? "" : rig.record.formFileName);
  return result;
}

TEST(WholeRun, NewApplicantFromTheAnswersExample) {
  RunResult run = WholeRun(AnswersExample());
  ExpectGolden("new_applicant.txt", run.transcript);
  ExpectGolden("new_applicant.frm", run.form);
  std::vector<std::string> form = FormLines(run.form);
  ASSERT_EQ(form.size(), 36u);
  EXPECT_EQ(form[6], "New Member Application");
  EXPECT_EQ(form[15], "The");
  EXPECT_EQ(run.record.formFileName, "APPLY.FRM");
}

TEST(WholeRun, MemberUpdate) {
  const std::string description = "Dutch PCBoard and RemoteAccess support, FidoNet and Zorva mail";
  RunResult run = WholeRun("\nY\nY\nY\n\n" + kPersonal +
                           "Y\nThe Dutch Harbour (tm)\nAmsterdam\nNH\n+31 20 555 0199\n4\n3\n7\n"
                           "N\nN\nN\nN\nY\nY\nY\nY\nN\n\nY\n\n" +
                           description + "\nZorva Hub 12\n\n");
  ExpectGolden("member_update.txt", run.transcript);
  ExpectGolden("member_update.frm", run.form);
  std::vector<std::string> form = FormLines(run.form);
  ASSERT_EQ(form.size(), 37u);
  EXPECT_EQ(run.record.formFileName, "UPDATE.FRM");
  EXPECT_EQ(form[6], "Member Update Application");
  EXPECT_EQ(form[8], "");  // no co-sysop
  EXPECT_EQ(form[15], "tm");
  EXPECT_EQ(form[31], "V.32: ");
  EXPECT_EQ(form[35], description.substr(0, 55));
  EXPECT_EQ(form[36], "Zorva Hub 12");
}

TEST(WholeRun, VendorWithAnUnprefixedSixtyCharacterName) {
  const std::string name = "QuillMail Support and Offline Reader Exchange of Long Island";
  ASSERT_EQ(name.size(), 60u);
  RunResult run = WholeRun(
      "\nY\ny\nn\ny\ny\nQuillMail offline reader 2.1\n\n"
      "y\nRosa Vandermeer\nKit Vandermeer\n77 Mill Street\nGreenport\nNY\n11944\n(631) 555-0110\n"
      "(631) 555-0111\ny\n"
      "n\nn\n" +
      name +
      "\nGreenport\nNY\n(631) 555-0177\n1\n2\n2\n"
      "yes\nn\nn\ny\ny\ny\ny\ny\ny\ny\ny\n\ny\n\n"
      "\n\n");
  ExpectGolden("vendor.txt", run.transcript);
  ExpectGolden("vendor.frm", run.form);
  // The label stays alone on its row; on a 25-row screen that row has scrolled away by the time
  // the review is answered, so the flow of text shows it.
  EXPECT_NE(run.flow.find("\n           BBS Name: \n" + name + "\n           BBS City: Greenport\n"),
            std::string::npos);
  std::vector<std::string> form = FormLines(run.form);
  ASSERT_EQ(form.size(), 37u);
  EXPECT_EQ(form[6], "Vendor Application");
  EXPECT_EQ(form[15], " ");
  EXPECT_EQ(form[23], "HST: YES");
  EXPECT_EQ(form[30], "9600: Y");
  EXPECT_EQ(form[35], "");
  EXPECT_EQ(form[36], "QuillMail offline reader 2.1");
}

TEST(WholeRun, RefusedForSoftwareOrLengthOfOperation) {
  const std::string upToMenus = "\nY\nY\nN\nY\nN\n\n" + kPersonal + "N\nN\nBoard\nTown\nST\n555 0100\n1\n";
  const struct {
    const char* golden;
    const char* numbers;
  } cases[] = {{"unsupported_software.txt", "4\n"}, {"too_short_operation.txt", "1\n1\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    RunResult run = WholeRun(upToMenus + c.numbers);
    ExpectGolden(c.golden, run.transcript);
    EXPECT_EQ(run.form, "");
  }
}

// Software 0, 5 and 2.5, length 8 and 1.5, a review answered x, empty and N; then a second pass
// through the BBS section with the trademark "Y" and no 9600 baud modem, its review answered x
// (so that it stands whole in the transcript) and Y.
TEST(WholeRun, RestartsKeepWhatTheNewPassDoesNotAsk) {
  RunResult run = WholeRun("\nY\nY\nN\nY\nN\n\n" + kPersonal +
                           "N\nY\nShanty\nHarrow Falls\nOH\n(216) 555-0163\n2\n"
                           "0\n5\n2.5\n2\n8\n2\n1.5\n2\n3\n"
                           "N\nN\nN\nY\nY\nY\nY\nY\nY\nY\nY\n\n"
                           "x\n\nN\n"
                           "Y\nShanty\nHarrow Falls\nOH\n(216) 555-0163\n3\n1\n2\n"
                           "N\nN\nN\nN\nY\nY\nY\nY\nN\n\n"
                           "x\nY\n\n"
                           "\n\n");
  ExpectGolden("restarts.txt", run.transcript);
  ExpectGolden("restarts.frm", run.form);
  std::vector<std::string> form = FormLines(run.form);
  ASSERT_EQ(form.size(), 36u);
  EXPECT_EQ(form[15], "The");  // the prefix answer of the first pass
  EXPECT_EQ(form[20], "3");
  EXPECT_EQ(form[21], "PCBoard");
  EXPECT_EQ(form[22], "6 months to 1 year");
  EXPECT_EQ(form[26], "OT: N");
  EXPECT_EQ(form[30], "9600: N");
  EXPECT_EQ(form[31], "V.32: Y");  // kept from the first pass
  EXPECT_EQ(form[32], "V.32B: Y");
  EXPECT_EQ(form[34], "DC: N");
  // The second pass's review shows the kept prefix, and the kept V.32 answers under the new
  // 9600 flag.
  const std::string secondReview = run.transcript.substr(run.transcript.rfind("           BBS Name: "));
  EXPECT_EQ(secondReview.find("           BBS Name: The Shanty\n"), 0u);
  EXPECT_NE(secondReview.find("Supports 9600 baud callers: N\n               Supports V.32 modulation: Y\n"),
            std::string::npos);
}

// What the screen cannot show: the blank that ends some texts, and the blank that every spacer
// holds.
TEST(WholeRun, TextsKeepTheirTrailingBlankAndSpacersHoldOne) {
  RunResult run = WholeRun(AnswersExample());
  EXPECT_EQ(run.flow.find("\n\n"), std::string::npos) << "a spacer written as an empty line";
  const char* endingInABlank[] = {
      "\nyou agree that acceptance or rejection of your application will be at \n",
      "\nThe following section asks for some information about your BBS... \n",
      "\nEnter the number corresponding to your BBS Software: \n",
  };
  for (const char* line : endingInABlank) {
    EXPECT_NE(run.flow.find(line), std::string::npos) << line;
  }
}

// In a door every end of the questionnaire waits at the closing prompt: the five refusals below
// their screen, the submission instructions with the receipt, asked once the form is on disk,
// on the line above the prompt. The screens and the form are a local run's.
TEST(WholeRun, InADoorEveryEndOfTheQuestionnaireWaitsAtTheClosingPrompt) {
  const std::string upToMenus = "\nY\nY\nN\nY\nN\n\n" + kPersonal + "N\nN\nBoard\nTown\nST\n555 0100\n1\n";
  const struct {
    const char* what;
    std::string answers;
    std::vector<std::string> lastRows;  // the screen's last rows
  } cases[] = {
      {"GRELM.DOC not read",
       "\nn\n",
       {"long) before filling out this application.  Thanks.", "", "", "Hit any key to return to system"}},
      {"requirements not met",
       "\nY\nN\n",
       {"requirements.  As a result, the application form will not be generated.", "", "",
        "Hit any key to return to system"}},
      {"nothing to do", "\nY\nY\nN\nn\n", {"program, is there?", "", "", "Hit any key to return to system"}},
      {"unsupported software",
       upToMenus + "4\n",
       {"application form will not be generated.", "", "", "Hit any key to return to system"}},
      {"too short in operation",
       upToMenus + "1\n1\n",
       {"application form will not be generated.", "", "Hit any key to return to system"}},
      {"the form written",
       AnswersExample(),
       {"Vandrel, Zorva Admissions Administrator", "Your form has been received (receipt 20270104-105130-7).",
        "Hit any key to return to system"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    InterviewRig rig;
    int asked = 0;
    rig.h.run.PromptAtTheNormalEnd([&] {
      ++asked;
      const bool written =
          !rig.record.formFileName.empty() && std::filesystem::exists(rig.record.formFileName);
      return written ? std::string("Your form has been received (receipt 20270104-105130-7).")
                     : std::string();
    });
    rig.Type(c.answers);
    RunExit exit = rig.Interview();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.end, RunExit::End::Normal);
    EXPECT_TRUE(rig.returned);
    EXPECT_EQ(rig.h.keys.Left(), 0u);
    EXPECT_EQ(rig.h.platform.closingKeys, 1);
    EXPECT_EQ(asked, 1);
    std::vector<std::string> rows;
    for (int row = 0; row < rig.h.screen.Height(); ++row) rows.push_back(rig.h.Row(row));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    ASSERT_GE(rows.size(), c.lastRows.size());
    EXPECT_EQ(std::vector<std::string>(rows.end() - static_cast<long>(c.lastRows.size()), rows.end()),
              c.lastRows);
  }
}

}  // namespace
}  // namespace grelm::testing
