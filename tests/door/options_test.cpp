#include "door/options.h"

#include <gtest/gtest.h>

namespace grelm::door {
namespace {

TEST(DoorOptions, EveryOptionAndItsDefaults) {
  OptionsResult plain = ParseDoorOptions({"--door", "door32.sys"});
  ASSERT_TRUE(plain.options) << plain.error;
  EXPECT_EQ(plain.options->dropFile, "door32.sys");
  EXPECT_FALSE(plain.options->stdio);
  EXPECT_EQ(plain.options->formsDir, ".");
  EXPECT_EQ(plain.options->idleSeconds, 600);
  EXPECT_FALSE(plain.options->utf8);

  OptionsResult all =
      ParseDoorOptions({"--stdio", "--forms", "/srv/forms", "--idle", "0", "--utf8", "--door", "D"});
  ASSERT_TRUE(all.options) << all.error;
  EXPECT_TRUE(all.options->stdio);
  EXPECT_EQ(all.options->formsDir, "/srv/forms");
  EXPECT_EQ(all.options->idleSeconds, 0);
  EXPECT_TRUE(all.options->utf8);
  EXPECT_EQ(all.options->dropFile, "D");
}

TEST(DoorOptions, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--door"}, "--door needs a value"},
      {{"--door", ""}, "--door needs a value"},
      {{"--door", "D", "--bogus"}, "unknown option \"--bogus\""},
      {{"--door", "D", "extra"}, "unknown option \"extra\""},
      {{"--door", "D", "--idle", "x"}, "--idle takes a number of seconds from 0 to 86400, not \"x\""},
      {{"--door", "D", "--idle", "-5"}, "--idle takes a number of seconds from 0 to 86400, not \"-5\""},
      {{"--door", "D", "--idle", "86401"}, "--idle takes a number of seconds from 0 to 86400, not \"86401\""},
      {{"--door", "D", "--idle"}, "--idle needs a value"},
      {{"--door", "D", "--forms"}, "--forms needs a value"},
      {{"--door", "D", "--door", "E"}, "--door given twice"},
      {{"--stdio"}, "--door FILE is missing"},
  };
  for (const Case& c : cases) {
    OptionsResult result = ParseDoorOptions(c.args);
    EXPECT_FALSE(result.options) << c.error;
    EXPECT_EQ(result.error, c.error);
  }
}

TEST(DoorOptions, OnlyADoorFlagMakesADoorRun) {
  EXPECT_FALSE(AsksForDoor({}));
  EXPECT_FALSE(AsksForDoor({"--stdio", "--idle", "5"}));
  EXPECT_FALSE(AsksForDoor({"--door32.sys"}));
  EXPECT_TRUE(AsksForDoor({"x", "--door"}));
}

}  // namespace
}  // namespace grelm::door
