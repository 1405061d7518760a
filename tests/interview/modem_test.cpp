/*
 * Scripts the modem questions and the review that follows them, then checks the stored replies,
 * the review screen and the answer handed back. The replies run in order: four modem families,
 * three speeds, the two V.32 questions when a family gave 9600 baud, two on error correction and
 * compression, a pause, and the review question. One reply too many or too few shifts the rest, so
 * several tests also check that no keys are left. The record starts with ready BBS answers because
 * the review prints them as well.
 */
#include "interview/modem.h"

#include <gtest/gtest.h>

#include "interview/interview_rig.h"

namespace grelm::testing {
namespace {

constexpr std::string_view kReviewFirstRow = "           BBS Name: ";

// Stands in for the BBS section, which would have filled these fields before the modem questions
// are asked.
ApplicationRecord BbsAnswers() {
  ApplicationRecord record;
  record.bbsName = "Shanty";
  record.bbsCity = "Harrow Falls";
  record.bbsState = "OH";
  record.bbsPhone = "(216) 555-0163";
  record.nodeCount = "2";
  record.softwareName = "PCBoard";
  record.operationLength = "2 to 3 years";
  return record;
}

// Runs the section and hands on its answer. The answer starts as Confirmed and keeps that value if
// the run ends at a key wait, so it has meaning only when rig.returned is true.
BbsReviewAnswer Drive(InterviewRig& rig) {
  BbsReviewAnswer answer = BbsReviewAnswer::Confirmed;
  rig.Drive([&](Console& console, grelm::Run& run, ApplicationRecord& record) {
    answer = ModemCapabilities(console, run, record);
  });
  return answer;
}

// The 9600 baud flag is worked out from the four replies, and it decides whether the V.32 pair is
// asked.
struct FamilyCase {
  const char* families;  // the four modem-family replies
  const char* supports9600;
  bool v32Asked;
};

TEST(ModemCapabilities, NinetySixHundredFromTheFourFamiliesDecidesTheV32Questions) {
  // A single Y or y among the four is enough for 9600 baud. Words such as "yes", blanks and other
  // letters count as no and are not asked again: "x", "N", "Y", " " gives Y through its third
  // reply, while "yes", "N", "N", "N" gives N.
  const FamilyCase cases[] = {
      {"N\nN\nN\nN\n", "N", false},   {"N\nN\nN\nY\n", "Y", true}, {"y\nn\nn\nn\n", "Y", true},
      {"yes\nN\nN\nN\n", "N", false}, {"\n\n\n\n", "N", false},    {"x\nN\nY\n \n", "Y", true},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.families);
    InterviewRig rig;
    rig.record = BbsAnswers();
    // After the families come three speeds, the V.32 pair if expected, two replies on correction
    // and compression, the pause, the review's Y and the last pause.
    rig.Type(std::string(c.families) + "Y\nY\nY\n" + (c.v32Asked ? "Y\nN\n" : "") + "Y\nY\n\nY\n\n");
    EXPECT_EQ(Drive(rig), BbsReviewAnswer::Confirmed);
    ASSERT_TRUE(rig.returned);
    EXPECT_EQ(rig.h.keys.Left(), 0u);
    EXPECT_EQ(rig.record.supports9600, c.supports9600);
    EXPECT_EQ(rig.flow.text.find("V.32 connects") != std::string::npos, c.v32Asked);
    // The record began with both fields empty, so an empty value here shows that a skipped
    // question stores nothing.
    EXPECT_EQ(rig.record.v32Reply, c.v32Asked ? "Y" : "");
    EXPECT_EQ(rig.record.v32bisReply, c.v32Asked ? "N" : "");
  }
}

TEST(ModemCapabilities, QuestionsInOrderWithTheirSpacers) {
  InterviewRig rig;
  rig.record = BbsAnswers();
  // Leaves a line on the screen as the section before would, to show that the questions continue
  // below it after a spacer instead of on a cleared screen.
  rig.h.console.ShowLine("Length of Operation (1 - 7)? 4");
  rig.Type("Y\nN\nN\nN\nY\nY\nY\nN\nN\nY\nY\n\nY\n\n");
  Drive(rig);
  ASSERT_TRUE(rig.returned);
  // The closing "=== screen" shows that the review starts on a new screen after the pause.
  const std::string questions =
      "Length of Operation (1 - 7)? 4\n"
      "\n"
      "Does your system support US Robotics HST or HST Dual Standard modems (Y/N)? Y\n"
      "Does your system support Hayes Ultra modems (Y/N)? N\n"
      "Does your system support Hayes V-series modems (Y/N)? N\n"
      "Does your system support another type of 9600 baud modem (Y/N)? N\n"
      "\n"
      "Does your system support operation at 300 baud (Y/N)? Y\n"
      "Does your system support operation at 1200 baud (Y/N)? Y\n"
      "Does your system support operation at 2400 baud (Y/N)? Y\n"
      "Does your modem support V.32 connects (Y/N)? N\n"
      "Does your modem support V.32bis connects (Y/N)? N\n"
      "Does your modem support V.42/MNP error correction (Y/N)? Y\n"
      "Does your modem support V.42bis/MNP-5 data compression (Y/N)? Y\n"
      "\n"
      "Press any key to continue...\n"
      "=== screen";
  EXPECT_NE(rig.Transcript().find(questions), std::string::npos);
}

// The review prints Y when the stored reply is exactly Y and N for everything else: "YES" and "X"
// stay in the record but show as N. The V.32 reply left by an earlier pass still shows as Y,
// although 9600 baud is now N and the question is not asked.
TEST(ModemReview, ShowsFlagsNotTheStoredReplies) {
  InterviewRig rig(30);  // room for the review, its question and the pause without scrolling
  rig.record = BbsAnswers();
  rig.record.thePrefixReply = "Y";
  rig.record.v32Reply = "Y";  // from an earlier pass that had 9600 baud
  rig.record.v32bisReply = "YES";
  // Four family replies, three speeds, two on correction and compression, the pause and the
  // review's Y. Nothing is left for the last pause, so the run ends there with the review still on
  // the screen.
  rig.Type("YES\nN\n\n \nY\nx\nY\nY\nN\n\nY\n");
  Drive(rig);
  EXPECT_EQ(rig.record.hstReply, "YES");
  EXPECT_EQ(rig.record.baud1200Reply, "X");
  EXPECT_EQ(rig.record.supports9600, "N");
  EXPECT_EQ(rig.Screen(),
            "           BBS Name: The Shanty\n"
            "           BBS City: Harrow Falls\n"
            "          BBS State: OH\n"
            "      BBS Phone No.: (216) 555-0163\n"
            "         # of Nodes: 2\n"
            "       BBS Software: PCBoard\n"
            "Length of Operation: 2 to 3 years\n"
            "\n"
            "Supports HST/HST Dual Standard Modems: N\n"
            "          Supports Hayes Ultra Modems: N\n"
            "       Supports Hayes V-series Modems: N\n"
            "      Supports Other 9600 baud Modems: N\n"
            "\n"
            "              Supports 300 baud callers: Y\n"
            "             Supports 1200 baud callers: N\n"
            "             Supports 2400 baud callers: Y\n"
            "             Supports 9600 baud callers: N\n"
            "               Supports V.32 modulation: Y\n"
            "            Supports V.32bis modulation: N\n"
            "     Supports V.42/MNP error correction: Y\n"
            "Supports V.42bis/MNP-5 data compression: N\n"
            "\n"
            "Is the above information correct (Y/N)? Y\n"
            "\n"
            "Press any key to continue...\n");
  // The line between the last flag and the question holds one blank.
  EXPECT_NE(rig.flow.text.find("compression: N\n \nIs the above"), std::string::npos);
}

struct ReplyCase {
  const char* replies;
  int reviews;
  BbsReviewAnswer answer;
};

// Y and N in either case end the review; other replies draw it again. With "maybe" and then "N" it
// is drawn twice and the answer is to go back.
TEST(ModemReview, InvalidReplyRedrawsTheReviewAndNGoesBack) {
  const ReplyCase cases[] = {
      {"y\n\n", 1, BbsReviewAnswer::Confirmed},
      {"x\nY\n\n", 2, BbsReviewAnswer::Confirmed},
      {"\n \nY\n\n", 3, BbsReviewAnswer::Confirmed},
      {"n\n", 1, BbsReviewAnswer::BackToBbsSection},
      {"maybe\nN\n", 2, BbsReviewAnswer::BackToBbsSection},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.replies);
    InterviewRig rig(30);
    rig.record = BbsAnswers();
    // The fixed part answers nine questions and the pause; with no 9600 baud modem the V.32 pair
    // is skipped. What follows goes to the review.
    rig.Type(std::string("N\nN\nN\nN\nY\nY\nY\nY\nY\n\n") + c.replies);
    EXPECT_EQ(Drive(rig), c.answer);
    ASSERT_TRUE(rig.returned);
    EXPECT_EQ(rig.h.keys.Left(), 0u);
    EXPECT_EQ(Count(rig.Transcript(), kReviewFirstRow), c.reviews);
    // Only a confirmation has the spacer and the pause after it.
    EXPECT_EQ(rig.flow.text.ends_with("(Y/N)? \n \nPress any key to continue...\n"),
              c.answer == BbsReviewAnswer::Confirmed);
  }
}

// The label takes 21 columns, so a name of 59 characters ends exactly in column 80 and one of 60
// moves down whole. The prefix adds four: 55 still fits, while at 56 "The" stays beside the label
// and the name goes to the next row.
TEST(ModemReview, LongNameWrapsAsWholeText) {
  const struct {
    bool prefix;
    std::size_t length;
    const char* firstRow;
  } cases[] = {
      {false, 59, nullptr},  // stands on the label's row, ending in column 80
      {false, 60, "           BBS Name:"},
      {true, 55, nullptr},
      {true, 56, "           BBS Name: The"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    InterviewRig rig(30);
    rig.record = BbsAnswers();
    rig.record.thePrefixReply = c.prefix ? "Y" : "N";
    // The name has no blank to break at, and the "!" at its end would show a lost last character.
    rig.record.bbsName = std::string(c.length - 1, 'S') + "!";
    rig.Type("N\nN\nN\nN\nY\nY\nY\nY\nY\n\n");
    Drive(rig);  // the script ends at the review question
    const std::string onOneRow =
        std::string("           BBS Name: ") + (c.prefix ? "The " : "") + rig.record.bbsName;
    if (c.firstRow == nullptr) {
      EXPECT_EQ(rig.h.Row(0), onOneRow);
      // Filling column 80 must not leave an empty row before the city.
      EXPECT_EQ(rig.h.Row(1), "           BBS City: Harrow Falls");
    } else {
      EXPECT_EQ(rig.h.Row(0), c.firstRow);
      EXPECT_EQ(rig.h.Row(1), rig.record.bbsName);
      EXPECT_EQ(rig.h.Row(2), "           BBS City: Harrow Falls");
    }
  }
}

}  // namespace
}  // namespace grelm::testing
