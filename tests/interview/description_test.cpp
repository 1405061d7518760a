/*
 * Drives the description section with scripted answers and checks what it leaves in the record,
 * the text flow and the directory. One test takes the member and non-member paths, which differ in
 * whether the hub question uses up an answer; the other types past the 55-character limit. The
 * section runs on into the submission instructions, so each script ends with an Enter for their
 * pause.
 */
#include "interview/description.h"

#include <gtest/gtest.h>

#include "interview/interview_rig.h"

namespace grelm::testing {
namespace {

struct DescriptionCase {
  bool member;
  const char* answers;      // the description, the hub when asked, the pause of the instructions
  const char* description;  // as the record holds it afterwards
  const char* hub;
  // An empty hub can mean not asked or asked and left blank, as in the first two cases; this text
  // tells them apart.
  const char* afterSpacer;  // what follows the spacer after the description
};

TEST(DescriptionAndHub, HubOnlyForMembersThenTheAnnouncementAndTheForm) {
  const DescriptionCase cases[] = {
      {false, "\n\n", "", "", "APPLY.FRM will now be created in the current directory.\n"},
      {true, "Friendly board\n\n\n", "Friendly board", "",
       "Enter the name of the Zorva hub you currently connect to: \n"
       "UPDATE.FRM will now be created in the current directory.\n"},
      {true, "x\nHub 7\n\n", "x", "Hub 7",
       "Enter the name of the Zorva hub you currently connect to: \n"
       "UPDATE.FRM will now be created in the current directory.\n"},
  };
  for (const DescriptionCase& c : cases) {
    SCOPED_TRACE(c.answers);
    // A new directory for each case keeps the second case's UPDATE.FRM from standing in for the
    // third's.
    ScratchDir dir;
    InterviewRig rig;
    rig.record.memberReply = c.member ? "Y" : "N";
    rig.record.formFileName = c.member ? "UPDATE.FRM" : "APPLY.FRM";
    rig.Type(c.answers);
    EXPECT_EQ(rig.Drive([](Console& console, grelm::Run& run, ApplicationRecord& record) {
                   DescriptionAndHub(console, run, record);
                 })
                  .status,
              0);
    ASSERT_TRUE(rig.returned);
    EXPECT_EQ(rig.h.keys.Left(), 0u);
    EXPECT_EQ(rig.record.description, c.description);
    EXPECT_EQ(rig.record.hubName, c.hub);
    // The flow leaves out typed entries, so the prompt's line end follows it at once even when a
    // description was given.
    EXPECT_NE(rig.flow.text.find(std::string("Description: \n \n") + c.afterSpacer), std::string::npos);
    EXPECT_EQ(dir.Files(), rig.record.formFileName);
    // The submission instructions follow.
    EXPECT_TRUE(rig.flow.text.ends_with("Vandrel, Zorva Admissions Administrator"));
  }
}

TEST(DescriptionAndHub, RulerMarksTheFiftyFiveColumnsAndTheFormCutsTheDescription) {
  ScratchDir dir;
  InterviewRig rig;
  rig.record.formFileName = "APPLY.FRM";
  // These 58 characters and the 13 of the prompt make 71, so the entry still fits on one 80-column
  // line.
  const std::string typed = std::string(55, 'd') + "cut";
  rig.Type(typed + "\n\n");
  rig.Drive([](Console& console, grelm::Run& run, ApplicationRecord& record) {
    DescriptionAndHub(console, run, record);
  });
  ASSERT_TRUE(rig.returned);
  EXPECT_EQ(rig.record.description, std::string(55, 'd'));
  std::string transcript = rig.Transcript();
  // Being found at 0 makes this a check of the transcript's start only. The screen keeps all 58
  // characters although the record holds 55.
  EXPECT_EQ(transcript.find("=== screen 1 ===\n"
                            "You can enter an optional string (up to 55 characters) to describe your\n"
                            "system.  This description will appear in the Zorva membership listing.\n"
                            "             <----------------------------------------------------->\n"
                            "Description: " +
                            typed +
                            "\n"
                            "\n"
                            "APPLY.FRM will now be created in the current directory.\n"
                            "=== screen 2 ===\n"),
            0u);
}

}  // namespace
}  // namespace grelm::testing
