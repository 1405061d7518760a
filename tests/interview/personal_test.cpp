/*
 * Drives PersonalData with a typed script and checks the transcript, the final screen and the
 * answers left in the record. Scripts are built around Pass, then add what the case needs: a key
 * for the pause, replies to the review, or a second pass. Counting the heading gives the passes
 * begun, and counting the review's first row gives the reviews shown. A script must follow the
 * order of the questions, since a missing or extra line shifts the later answers.
 */
#include "interview/personal.h"

#include <gtest/gtest.h>

#include <array>

#include "interview/interview_rig.h"

namespace grelm::testing {
namespace {

constexpr std::string_view kHeading = "The following section asks for some personal data...";
// The five leading blanks keep this from matching the question "Primary Sysop Name:" or the
// co-sysop row. The final blank matches only when a name follows, because transcript rows are
// trimmed.
constexpr std::string_view kReviewFirstRow = "     Sysop Name: ";

// Entries in the order asked: sysop, co-sysop, street, city, state, zip, home, work.
using Entries = std::array<std::string, 8>;
const Entries kFilled = {"Marta Kessler", "Tom Kessler",    "418 Birch Lane", "Harrow Falls", "OH",
                         "44012",         "(216) 555-0147", "(216) 555-0190"};

// Stops short of the review reply, which the caller adds. An empty entry becomes a bare line end,
// Enter alone, so the script still holds nine lines.
std::string Pass(std::string_view location, const Entries& entries = kFilled) {
  std::string script = std::string(location) + "\n";
  for (const std::string& entry : entries) script += entry + "\n";
  return script;
}

TEST(PersonalCompleteness, AnEmptyRequiredEntryShowsTheMessageWaitsAndRestarts) {
  const std::size_t required[] = {0, 2, 3, 4, 5, 6, 7};
  for (std::size_t index : required) {
    SCOPED_TRACE(index);
    Entries entries = kFilled;
    entries[index] = "";
    InterviewRig rig;
    // The lone line end is the key for the pause. The second pass is complete and answers N, so
    // the record shows which pass it came from.
    rig.Type(Pass("Y", entries) + "\n" + Pass("N") + "Y\n");
    rig.Drive(PersonalData);
    ASSERT_TRUE(rig.returned);
    std::string transcript = rig.Transcript();
    // The first pass scrolls its heading away; its entries stay in sight.
    EXPECT_EQ(Count(transcript, "Primary Sysop Name:"), 2);
    EXPECT_EQ(Count(transcript, kReviewFirstRow), 1);
    std::string workRow = "WORK Voice Phone Number: " + entries[7];
    // Transcript rows lose their trailing blanks, so with index 7 empty the expected row must end
    // at the colon.
    workRow.erase(workRow.find_last_not_of(' ') + 1);
    EXPECT_NE(
        transcript.find(workRow + "\n\n"
                                  "All questions must be answered for the application to be generated;\n"
                                  "please try again.\n"
                                  "\n"
                                  "Press any key to continue...\n"
                                  "=== screen"),
        std::string::npos);
    EXPECT_EQ(rig.record.northAmericaReply, "N");
  }
}

TEST(PersonalCompleteness, EmptyCoSysopAndBlankEntriesPass) {
  Entries entries = kFilled;
  entries[1] = "";
  // Three blanks count as an answer, unlike a zero-length entry, and they reach the record
  // untrimmed.
  entries[0] = "   ";
  InterviewRig rig;
  rig.Type(Pass("Y", entries) + "Y\n");
  rig.Drive(PersonalData);
  ASSERT_TRUE(rig.returned);
  EXPECT_EQ(Count(rig.Transcript(), kHeading), 1);
  EXPECT_EQ(rig.record.sysopName, "   ");
  EXPECT_EQ(rig.record.coSysopName, "");
  EXPECT_EQ(rig.Screen(),
            "     Sysop Name:\n"
            "  Co-Sysop Name:\n"
            " Street Address: 418 Birch Lane\n"
            "           City: Harrow Falls\n"
            " State/Province: OH\n"
            "Zip/Postal Code: 44012\n"
            "     Home Phone: (216) 555-0147\n"
            "     Work Phone: (216) 555-0190\n"
            "\n"
            "Is the above information correct (Y/N)? Y\n");
  EXPECT_NE(rig.flow.text.find("  Co-Sysop Name: \n"), std::string::npos);
}

struct ReviewCase {
  const char* replies;  // to the review question, then whatever the restart asks
  int sections;
  int reviews;
};

TEST(PersonalReview, InvalidReplyShowsTheReviewAgainAndNAsksTheSectionAgain) {
  // In the third case two empty replies each bring the review back and y ends it: one section,
  // three reviews. In the fourth, n starts a second section with its own review, so both counts
  // are two.
  const ReviewCase cases[] = {
      {"Y\n", 1, 1},
      {"x\nY\n", 1, 2},
      {"\n\ny\n", 1, 3},
      {"n\n"
       "N\nAda\n\nElm Row 2\nLeeds\nWY\nLS1\n0113 555\n0113 556\n"
       "Y\n",
       2, 2},
  };
  for (const ReviewCase& c : cases) {
    SCOPED_TRACE(c.replies);
    InterviewRig rig;
    rig.Type(Pass("Y") + c.replies);
    rig.Drive(PersonalData);
    ASSERT_TRUE(rig.returned);
    EXPECT_EQ(rig.h.keys.Left(), 0u);
    EXPECT_EQ(Count(rig.Transcript(), kHeading), c.sections);
    EXPECT_EQ(Count(rig.Transcript(), kReviewFirstRow), c.reviews);
    EXPECT_EQ(rig.record.personalConfirmReply, "Y");
    EXPECT_TRUE(rig.flow.text.ends_with("(Y/N)? \n \n")) << "a spacer follows the confirmation";
  }
}

TEST(PersonalReview, NAsksTheLocationAndOverwritesEveryEntry) {
  InterviewRig rig;
  // The second pass leaves the co-sysop empty, which must replace the first pass's name rather
  // than keep it.
  rig.Type(Pass("Y") + "N\n" + "N\nAda\n\nElm Row 2\nLeeds\nWY\nLS1\n0113 555\n0113 556\n" + "Y\n");
  rig.Drive(PersonalData);
  ASSERT_TRUE(rig.returned);
  EXPECT_EQ(rig.record.northAmericaReply, "N");
  EXPECT_EQ(rig.record.sysopName, "Ada");
  EXPECT_EQ(rig.record.coSysopName, "");
  EXPECT_EQ(rig.record.workPhone, "0113 556");
}

TEST(PersonalLocation, InvalidReplyRestartsTheSection) {
  InterviewRig rig;
  rig.Type("yes\n" + Pass("Y") + "Y\n");
  rig.Drive(PersonalData);
  ASSERT_TRUE(rig.returned);
  EXPECT_EQ(Count(rig.Transcript(), kHeading), 2);
  // Numbering starts at 1 here because screen 0, empty before the first clear, is left out of the
  // transcript.
  EXPECT_EQ(rig.Transcript().find("=== screen 1 ===\nThe following section asks for some personal data...\n\n"
                                  "Is your system located in the USA or Canada (Y/N)? yes\n"
                                  "=== screen 2 ==="),
            0u);
}

TEST(PersonalLocation, PhoneHintsOnlyForNorthAmerica) {
  const struct {
    const char* location;
    bool hints;
  } cases[] = {{"Y", true}, {"y", true}, {"N", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    InterviewRig rig;
    rig.Type(Pass(c.location) + "Y\n");
    rig.Drive(PersonalData);
    ASSERT_TRUE(rig.returned);
    const std::string hints =
        "Zip/Postal Code: 44012\n"
        "Please input your phone numbers using the following format:\n"
        "                         (xxx) xxx-xxxx\n"
        "HOME Voice Phone Number: (216) 555-0147\n";
    const std::string none =
        "Zip/Postal Code: 44012\n"
        "HOME Voice Phone Number: (216) 555-0147\n";
    // Both strings run unbroken from the zip row to the home phone row, so a hint printed for N
    // would split the match and fail.
    EXPECT_NE(rig.Transcript().find(c.hints ? hints : none), std::string::npos);
  }
}

}  // namespace
}  // namespace grelm::testing
