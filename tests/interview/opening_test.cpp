/*
 * Feeds replies to the opening screens and checks which way they lead. After the banner's pause
 * come the introduction and up to three questions: document read, requirements met, already a
 * member. A bad reply to one of these brings the introduction back, but not the banner. Members
 * then get the update notice; others go through the applying and vendor questions to the applicant
 * notice. The refusal tests run the whole interview instead of this section, to show that nothing
 * more is asked after an exit.
 */
#include "interview/opening.h"

#include <gtest/gtest.h>

#include "interview/interview_rig.h"

namespace grelm::testing {
namespace {

// Each of these lines appears once per drawing of its screen, so counting them counts the redraws.
constexpr std::string_view kIntroFirstLine =
    "Since you're running this package, we'll assume that you're either a";
constexpr std::string_view kVendorFirstLine =
    "Vendors of software and/or hardware can apply for a special Vendor";

// The last row shows at which question the bad reply was given.
struct GatingCase {
  const char* invalid;  // typed after the banner's pause
  const char* lastRow;  // the screen's last row before the introduction comes back
};

// The fourth script fails at the second question and the fifth at the third. The replies already
// accepted are not kept: the second pass answers all three questions again.
TEST(OpeningGating, InvalidReplyBringsBackTheWholeIntroduction) {
  const GatingCase cases[] = {
      {"yes\n", "Let's begin: Have you read GRELM.DOC (Y/N)? yes"},
      {"n.\n", "Let's begin: Have you read GRELM.DOC (Y/N)? n."},
      {"\n", "Let's begin: Have you read GRELM.DOC (Y/N)?"},
      {"Y\nx\n", "GRELM.DOC (Y/N)? x"},
      {"y\nY\n \n", "Is your BBS currently a member of Zorva (Y/N)?"},
  };
  for (const GatingCase& c : cases) {
    SCOPED_TRACE(c.invalid);
    InterviewRig rig;
    // The first Enter passes the banner and the last one the update notice, which the final Y, for
    // membership, leads to.
    rig.Type(std::string("\n") + c.invalid + "y\nY\nY\n\n");
    EXPECT_EQ(rig.Drive(OpeningScreens).status, 0);
    ASSERT_TRUE(rig.returned);
    std::string transcript = rig.Transcript();
    EXPECT_EQ(Count(transcript, kIntroFirstLine), 2);
    // One banner shows that the restart goes back to the introduction and no further.
    EXPECT_EQ(Count(transcript, "Zorva Application Generator v.2.5"), 1);
    // The screen that was cleared for the second introduction ends with the invalid reply.
    std::size_t secondIntro = transcript.find(kIntroFirstLine, transcript.find(kIntroFirstLine) + 1);
    // Cuts the transcript at the header of the screen that holds the second introduction. What
    // remains ends with the screen before it; dropping the final line end lets the next search
    // find the start of its last row.
    std::string before = transcript.substr(0, transcript.rfind("=== screen", secondIntro));
    before.pop_back();
    EXPECT_EQ(before.substr(before.rfind('\n') + 1), c.lastRow);
    EXPECT_EQ(rig.record.docReadReply, "Y");
    EXPECT_EQ(rig.record.memberReply, "Y");
  }
}

// The vendor question has its own loop: "maybe" redraws its screen, and the answers given before
// it stand. The replies after the banner are Y, Y, N for membership, Y for applying, then "maybe"
// and N.
TEST(OpeningGating, InvalidVendorReplyRedrawsOnlyTheVendorScreen) {
  InterviewRig rig;
  rig.Type("\nY\nY\nN\nY\nmaybe\nN\n\n");
  rig.Drive(OpeningScreens);
  ASSERT_TRUE(rig.returned);
  EXPECT_EQ(Count(rig.Transcript(), kIntroFirstLine), 1);
  EXPECT_EQ(Count(rig.Transcript(), kVendorFirstLine), 2);
  EXPECT_EQ(rig.record.vendorReply, "N");
}

// A yes to membership picks the update file name and skips both applicant questions, so their
// fields stay empty.
TEST(OpeningMembership, MemberGetsTheUpdateNoticeAndNoApplicantQuestions) {
  InterviewRig rig;
  rig.Type("\nY\nY\ny\n\n");
  rig.Drive(OpeningScreens);
  ASSERT_TRUE(rig.returned);
  EXPECT_EQ(rig.record.formFileName, "UPDATE.FRM");
  EXPECT_EQ(rig.record.applyingReply, "");
  EXPECT_EQ(rig.record.vendorReply, "");
  EXPECT_EQ(rig.flow.text.find("Are you a sysop applying"), std::string::npos);
  EXPECT_EQ(rig.flow.text.find("Vendor"), std::string::npos);
  EXPECT_EQ(rig.Screen(),
            "Thanks for taking the time to keep our records up to date.  Once you've\n"
            "answered the questions, UPDATE.FRM will be generated for you.  All you have\n"
            "to do is call the Quillmoor and upload it as a comment to the\n"
            "sysop, and our records will be updated.  Thanks again.\n"
            "\n"
            "Press any key to continue...\n");
}

// A null product means that the product question must not appear.
struct ApplicantCase {
  const char* applying;
  const char* vendor;
  const char* product;  // typed only when asked
};

// The applying question is not checked like the ones before it: N or n refuses, while "x", "yes"
// and an empty reply go on. The vendor reply then decides whether a product is asked for.
TEST(OpeningMembership, AnyApplyingReplyButNGoesOnAsApplicant) {
  const ApplicantCase cases[] = {
      {"Y", "N", nullptr},
      {"x", "n", nullptr},
      {"", "N", nullptr},
      {"yes", "y", "QuillMail 2.0"},
  };
  for (const ApplicantCase& c : cases) {
    SCOPED_TRACE(c.applying);
    InterviewRig rig;
    std::string script = std::string("\nY\nY\nN\n") + c.applying + "\n" + c.vendor + "\n";
    // Adding the product without its question would leave keys unread, and leaving it out when
    // asked would use up the Enter for the last pause. The check for leftover keys and the
    // returned flag catch both.
    if (c.product) script += std::string(c.product) + "\n";
    rig.Type(script + "\n");
    rig.Drive(OpeningScreens);
    ASSERT_TRUE(rig.returned);
    EXPECT_EQ(rig.h.keys.Left(), 0u);
    EXPECT_EQ(rig.record.formFileName, "APPLY.FRM");
    EXPECT_EQ(rig.record.vendorProduct, c.product ? c.product : "");
    EXPECT_EQ(rig.flow.text.find("What software and/or hardware product") != std::string::npos,
              c.product != nullptr);
    // The applying question follows the membership question on the same screen.
    EXPECT_NE(rig.flow.text.find("Is your BBS currently a member of Zorva (Y/N)? \n"
                                 "Are you a sysop applying for membership in Zorva (Y/N)? \n"),
              std::string::npos);
    EXPECT_EQ(rig.Screen(),
              "Thank you for your interest in Zorva, the oldest echomail network of\n"
              "PCBoard bulletin board systems (and now incorporating both Wildcat!\n"
              "and RemoteAccess systems as well).  We take pride in the quality of our\n"
              "member boards and in the professionalism of their sysops.\n"
              "\n"
              "Please note that by submitting your application for membership in Zorva,\n"
              "you agree that acceptance or rejection of your application will be at\n"
              "the sole discretion of Zorva admissions.\n"
              "\n"
              "Press any key to continue...\n");
    // The blank before this line break is lost in the screen comparison, so it is looked for in
    // the flow.
    EXPECT_NE(rig.flow.text.find("will be at \nthe sole"), std::string::npos);
  }
}

struct ExitCase {
  const char* answers;
  const char* screen;
};

// The scripts say no at three points: document not read, requirements not met, and neither a
// member nor applying. A refusal ends with status 0, as a finished interview does, so the text on
// the screen is what tells them apart.
TEST(OpeningRefusal, ExitsShowTheirScreenAndEndWithoutWaiting) {
  const ExitCase cases[] = {
      {"\nn\n",
       "GRELM.DOC contains important information about Zorva, including the\n"
       "minimum application requirements.  Please read the file (it's not very\n"
       "long) before filling out this application.  Thanks.\n"},
      {"\nY\nN\n",
       "We regret that at the present time, due to the limited manpower we have\n"
       "available to carry out reviews of applicant systems, we cannot accept\n"
       "applications from systems that do not meet the minimum admissions\n"
       "requirements.  As a result, the application form will not be generated.\n"},
      {"\nY\nY\nN\nn\n",
       "Since you're neither a current sysop updating board information or a\n"
       "prospective new member of Zorva, there isn't much point in running the\n"
       "program, is there?\n"},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.answers);
    InterviewRig rig;
    rig.Type(c.answers);
    EXPECT_EQ(rig.Interview().status, 0);
    // The script is used up by now, so a wait for a key after the refusal text would have ended
    // the run before this flag was set.
    EXPECT_TRUE(rig.returned);
    EXPECT_EQ(rig.h.keys.Left(), 0u);
    EXPECT_EQ(rig.Screen(), c.screen);
    EXPECT_TRUE(rig.flow.text.ends_with("\n \n")) << "no spacer after the last line";
  }
}

}  // namespace
}  // namespace grelm::testing
