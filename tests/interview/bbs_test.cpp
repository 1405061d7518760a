/*
 * Plays scripted replies into the BBS section and checks the screens, the stored answers and
 * whether the interview may go on. The replies run in a fixed order: the name questions, five free
 * entries, the software menu and the length menu. A bad reply to a name question starts the
 * section again at its heading, while a bad number at either menu leads back to the software menu.
 * The tests tell these loops apart by counting headings in the transcript. Trailing blanks and
 * spacers are checked in the recorded flow, since the transcript does not show them.
 */
#include "interview/bbs.h"

#include <gtest/gtest.h>

#include "interview/interview_rig.h"

namespace grelm::testing {
namespace {

// These three headings serve as counters: the number of times one stands in the transcript is the
// number of times its part was drawn.
constexpr std::string_view kHeading = "The following section asks for some information about your BBS...";
constexpr std::string_view kSoftwareHeading = "Enter the number corresponding to your BBS Software:";
constexpr std::string_view kLengthHeading =
    "Enter the number corresponding to the length of operation of your system";
// Name, city, state, phone and number of nodes, in the order the section asks for them. Tests put
// the replies to the name questions before this block and the menu numbers after it.
constexpr const char* kEntries = "Shanty\nHarrow Falls\nOH\n(216) 555-0163\n2\n";

// The lower-case reply is echoed as typed but stored as a capital. With a trademark the section
// goes straight to the name entry, so the script holds no reply for the prefix question; asking it
// would shift the later replies by one.
TEST(BbsNamePrefix, TrademarkSkipsThePrefixQuestionAndTheExplanation) {
  InterviewRig rig;
  rig.record.thePrefixReply = "Y";  // from an earlier pass
  rig.Type(std::string("y\n") + kEntries + "1\n2\n");
  rig.Drive(BbsIdentity);
  ASSERT_TRUE(rig.returned);
  EXPECT_EQ(rig.record.trademarkReply, "Y");
  // The earlier reply survives because a skipped question does not clear its field.
  EXPECT_EQ(rig.record.thePrefixReply, "Y");
  EXPECT_EQ(rig.Transcript().find("=== screen 1 ===\n"
                                  "The following section asks for some information about your BBS...\n"
                                  "\n"
                                  "Is there a trademark associated with your BBS name (Y/N)? y\n"
                                  "\n"
                                  "BBS Name: Shanty\n"),
            0u);
  // The heading ends with a blank and the spacer under it holds one blank, which the transcript
  // comparison above cannot tell from empty space.
  EXPECT_NE(rig.flow.text.find("about your BBS... \n \n"), std::string::npos);
}

TEST(BbsNamePrefix, PrefixQuestionAndExplanationWithoutTrademark) {
  InterviewRig rig;
  rig.Type(std::string("N\nY\n") + kEntries + "1\n2\n");
  rig.Drive(BbsIdentity);
  ASSERT_TRUE(rig.returned);
  EXPECT_EQ(rig.record.thePrefixReply, "Y");
  EXPECT_NE(rig.Transcript().find("Is there a trademark associated with your BBS name (Y/N)? N\n"
                                  "Does your BBS name begin with the prefix 'The' (Y/N)? Y\n"
                                  "\n"
                                  "Enter your BBS name.  Unless the name is trademarked, please exclude\n"
                                  "the prefix 'The' as it will be added automatically depending on your\n"
                                  "answer to the above question.  For example, 'The Shanty' would be\n"
                                  "entered as 'Shanty', while 'The Shanty (tm)' would be entered as 'The\n"
                                  "Shanty (tm)'.\n"
                                  "\n"
                                  "BBS Name: Shanty\n"
                                  "BBS City: Harrow Falls\n"
                                  "BBS State: OH\n"
                                  "BBS Phone No.: (216) 555-0163\n"
                                  "No. of Nodes: 2\n"
                                  "=== screen"),
            std::string::npos);
}

// The first three scripts fail at the trademark question, the last two at the prefix question.
// With "N", "x" the N is accepted, the x is not, and the section starts over, so both questions
// need a new reply. Two headings prove this; asking again for the bad reply alone would leave the
// count at 1.
TEST(BbsNamePrefix, InvalidReplyRestartsAtTheHeading) {
  const char* invalid[] = {"yes\n", " \n", "\n", "N\nx\n", "n\n\n"};
  for (const char* replies : invalid) {
    SCOPED_TRACE(replies);
    InterviewRig rig;
    // The two N replies after the bad ones answer both questions on the second pass.
    rig.Type(std::string(replies) + "N\nN\n" + kEntries + "1\n2\n");
    rig.Drive(BbsIdentity);
    ASSERT_TRUE(rig.returned);
    EXPECT_EQ(Count(rig.Transcript(), kHeading), 2);
    EXPECT_EQ(rig.record.thePrefixReply, "N");
  }
}

// The phone format hint depends on a reply stored by an earlier section. A record in which that
// reply is still empty is treated like N and gets no hint.
TEST(BbsPhone, HintOnlyForNorthAmerica) {
  const struct {
    const char* location;
    bool hint;
  } cases[] = {{"Y", true}, {"N", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    InterviewRig rig;
    rig.record.northAmericaReply = c.location;
    rig.Type(std::string("Y\n") + kEntries + "1\n2\n");
    rig.Drive(BbsIdentity);
    ASSERT_TRUE(rig.returned);
    const std::string hint =
        "BBS State: OH\n"
        "Please input your phone number using the following format:\n"
        "               (xxx) xxx-xxxx\n"
        "BBS Phone No.: (216) 555-0163\n";
    // Without the hint the state and phone rows must be neighbours, so finding this pair also
    // proves that nothing was printed between them.
    const std::string none = "BBS State: OH\nBBS Phone No.: (216) 555-0163\n";
    EXPECT_NE(rig.Transcript().find(c.hint ? hint : none), std::string::npos);
  }
}

// One script for the two menus and what it must lead to. The names stay empty in the rows where
// the section is left before they are chosen.
struct MenuCase {
  const char* numbers;  // typed at the menus, one per line
  int softwareMenus;    // times the software menu was drawn
  int lengthMenus;
  bool goesOn;  // false: a refusal exit
  const char* softwareName;
  const char* operationLength;
};

TEST(BbsMenus, RangeWholeNumberAndRefusalRules) {
  // A number counts when its value is whole and in range, however it is written: 2.0, 2D0 and &H2
  // all act as 2, and 1.00000001 acts as 1 because single precision cannot hold the difference. In
  // the row with four drawings of both menus, the pairs 2 and 0, 3 and 8, and 1 and 1.5 each fail
  // at the length and return to the software menu; 1 and 3 then pass, and the last software choice
  // is the one kept.
  const MenuCase cases[] = {
      {"1\n2\n", 1, 1, true, "PCBoard", "6 months to 1 year"},
      {"0\n5\n2\n7\n", 3, 1, true, "Wildcat!", "More than 5 years"},
      {"-1\n4.5\n3\n3\n", 3, 1, true, "RemoteAccess", "1 to 2 years"},
      {"2.5\n1.5\n2\n4\n", 3, 1, true, "Wildcat!", "2 to 3 years"},
      {"2.0\n2D0\n", 1, 1, true, "Wildcat!", "6 months to 1 year"},
      {"&H2\n5\n", 1, 1, true, "Wildcat!", "3 to 4 years"},
      {"1.00000001\n6.0\n", 1, 1, true, "PCBoard", "4 to 5 years"},
      // A length outside the menu goes back to the software menu, not to the length menu.
      {"2\n0\n3\n8\n1\n1.5\n1\n3\n", 4, 4, true, "PCBoard", "1 to 2 years"},
      {"4\n", 1, 0, false, "", ""},
      {"0\n4\n", 2, 0, false, "", ""},
      {"3\n1\n", 1, 1, false, "RemoteAccess", ""},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.numbers);
    InterviewRig rig;
    rig.Type(std::string("Y\n") + kEntries + c.numbers);
    bool goesOn = false;
    // The rig's Drive drops what a section returns, so this wrapper keeps the go-on result for the
    // checks below.
    rig.Drive([&](Console& console, grelm::Run& run, ApplicationRecord& record) {
      goesOn = BbsIdentity(console, run, record);
    });
    ASSERT_TRUE(rig.returned);
    // A refusal must neither ask for more nor leave typed replies unread.
    EXPECT_EQ(rig.h.keys.Left(), 0u);
    EXPECT_EQ(goesOn, c.goesOn);
    std::string transcript = rig.Transcript();
    EXPECT_EQ(Count(transcript, kSoftwareHeading), c.softwareMenus);
    EXPECT_EQ(Count(transcript, kLengthHeading), c.lengthMenus);
    // One heading means that a bad menu number did not restart the section or ask for the entries
    // again.
    EXPECT_EQ(Count(transcript, kHeading), 1);
    EXPECT_EQ(rig.record.softwareName, c.softwareName);
    EXPECT_EQ(rig.record.operationLength, c.operationLength);
  }
}

// Both menus share one screen, and the length menu's heading takes in the name picked just above
// it, here choice 2.
TEST(BbsMenus, LengthMenuNamesTheChosenSoftware) {
  InterviewRig rig;
  rig.Type(std::string("Y\n") + kEntries + "2\n3\n");
  rig.Drive(BbsIdentity);
  ASSERT_TRUE(rig.returned);
  EXPECT_EQ(rig.Screen(),
            "Enter the number corresponding to your BBS Software:\n"
            "                       (1)  PCBoard\n"
            "                       (2)  Wildcat!\n"
            "                       (3)  RemoteAccess\n"
            "                       (4)  All others\n"
            "BBS software (1 - 4)? 2\n"
            "\n"
            "Enter the number corresponding to the length of operation of your system\n"
            "at its current location and using Wildcat!:\n"
            "                              (1) Less than 6 months\n"
            "                              (2) 6 months to 1 year\n"
            "                              (3) 1 to 2 years\n"
            "                              (4) 2 to 3 years\n"
            "                              (5) 3 to 4 years\n"
            "                              (6) 4 to 5 years\n"
            "                              (7) More than 5 years\n"
            "Length of Operation (1 - 7)? 3\n");
  // The blank before the line end is visible in the flow but not in the screen comparison.
  EXPECT_NE(rig.flow.text.find("your BBS Software: \n"), std::string::npos);
  // The record keeps the numbers as floating-point values beside the names they stand for.
  EXPECT_FLOAT_EQ(rig.record.softwareChoice, 2.0f);
  EXPECT_FLOAT_EQ(rig.record.operationChoice, 3.0f);
}

// Choice 4 at the software menu and choice 1 at the length menu end the application, each with its
// own text.
TEST(BbsRefusal, ExitScreens) {
  const struct {
    const char* numbers;
    const char* screen;
    const char* flowEnd;  // the unsupported-software exit ends with a spacer, the other does not
  } cases[] = {
      {"4\n",
       "Zorva currently supports only PCBoard, Wildcat! and RemoteAccess.  Since\n"
       "you have indicated that you run some other bulletin board software, the\n"
       "application form will not be generated.\n",
       "will not be generated.\n \n"},
      {"1\n1\n",
       "We regret that at the present time, due to the limited manpower we have\n"
       "available to carry out reviews of applicant systems, we cannot accept\n"
       "applications from systems that do not meet the minimum admissions\n"
       "requirements.  One of those requirements is that a system have been\n"
       "in operation at least six months in its current location and running its\n"
       "current software.  Since your system does not meet that requirement, the\n"
       "application form will not be generated.\n",
       "the\napplication form will not be generated.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numbers);
    InterviewRig rig;
    rig.Type(std::string("Y\n") + kEntries + c.numbers);
    rig.Drive(BbsIdentity);
    ASSERT_TRUE(rig.returned);
    // The snapshot holds the refusal text alone, so the menus must have been cleared away first.
    EXPECT_EQ(rig.Screen(), c.screen);
    EXPECT_TRUE(rig.flow.text.ends_with(c.flowEnd));
  }
}

}  // namespace
}  // namespace grelm::testing
