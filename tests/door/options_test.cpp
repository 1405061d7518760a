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
  EXPECT_EQ(plain.options->charset, DoorCharset::Auto);

  OptionsResult all =
      ParseDoorOptions({"--stdio", "--forms", "/srv/forms", "--idle", "0", "--utf8", "--door", "D"});
  ASSERT_TRUE(all.options) << all.error;
  EXPECT_TRUE(all.options->stdio);
  EXPECT_EQ(all.options->formsDir, "/srv/forms");
  EXPECT_EQ(all.options->idleSeconds, 0);
  EXPECT_EQ(all.options->charset, DoorCharset::Utf8);
  EXPECT_EQ(all.options->dropFile, "D");
  EXPECT_EQ(all.options->logFile, "");

  // Every option that takes a value takes it after "=" too, also one that begins with "-".
  OptionsResult joined = ParseDoorOptions(
      {"--door=-door32.sys", "--forms=/srv/a=b", "--idle=30", "--log=/var/log/bbs/grelm.log"});
  ASSERT_TRUE(joined.options) << joined.error;
  EXPECT_EQ(joined.options->dropFile, "-door32.sys");
  EXPECT_EQ(joined.options->formsDir, "/srv/a=b");
  EXPECT_EQ(joined.options->idleSeconds, 30);
  EXPECT_EQ(joined.options->logFile, "/var/log/bbs/grelm.log");
  EXPECT_FALSE(joined.options->node);

  // --node replaces the drop file's node, from 0 to 99999; anything else is a usage error.
  for (const auto& [text, node] : {std::pair{"0", 0L}, {"7", 7L}, {"99999", 99999L}, {"00042", 42L}}) {
    OptionsResult given = ParseDoorOptions({"--door", "D", "--node", text});
    ASSERT_TRUE(given.options) << given.error;
    EXPECT_EQ(given.options->node, node);
  }
  for (const char* bad : {"100000", "-1", "x", "1e3", " 5"}) {
    OptionsResult refused = ParseDoorOptions({"--door", "D", "--node=" + std::string(bad)});
    EXPECT_FALSE(refused.options) << bad;
    EXPECT_NE(refused.error.find("--node takes a number from 0 to 99999"), std::string::npos)
        << refused.error;
  }
}

TEST(CommandLine, WithoutDoorOnlyNothingHelpOrVersion) {
  struct Case {
    std::vector<std::string> args;
    std::optional<CommandLine::Action> action;  // none: a usage error
  };
  const Case cases[] = {
      {{}, CommandLine::Action::Questionnaire},
      {{"--help"}, CommandLine::Action::Help},
      {{"--version"}, CommandLine::Action::Version},
      {{"--door", "D"}, CommandLine::Action::Door},
      {{"--door=D"}, CommandLine::Action::Door},
      {{"--dor", "door32.sys"}, std::nullopt},
      {{"--door32.sys"}, std::nullopt},
      {{"-x"}, std::nullopt},
      {{"extra"}, std::nullopt},
      {{""}, std::nullopt},
      {{"--HELP"}, std::nullopt},
      {{"-h"}, std::nullopt},
      {{"--help", "extra"}, std::nullopt},
      {{"--version", "--help"}, std::nullopt},
      {{"--help=x"}, std::nullopt},
      {{"--idle", "5"}, std::nullopt},  // a door option without --door
      {{"--log", "grelm.log"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const CommandLineResult result = ParseCommandLine(c.args);
    ASSERT_EQ(result.line.has_value(), c.action.has_value()) << (c.args.empty() ? "" : c.args[0]);
    if (c.action) {
      EXPECT_EQ(result.line->action, *c.action);
    } else {
      EXPECT_FALSE(result.error.empty());
    }
  }
}

TEST(CommandLine, HelpAndUsageComeFromTheTable) {
  const std::string help = OptionHelp(false) + OptionHelp(true);
  const std::string usage = UsageLines();
  for (const OptionRow& row : kOptions) {
    std::string shown(row.name);
    if (row.TakesValue()) shown += " " + std::string(row.valueName);
    EXPECT_NE(help.find("  " + shown + " "), std::string::npos) << shown;
    EXPECT_NE(usage.find(shown), std::string::npos) << shown;
    // Each option the table lists is one the parser takes.
    std::vector<std::string> args = {"--door", "D"};
    if (row.id == OptionId::Door) args.clear();
    if (row.id == OptionId::Help || row.id == OptionId::Version) args.clear();
    const std::string value = row.id == OptionId::Charset ? "=cp437" : "=5";
    args.push_back(std::string(row.name) + (row.TakesValue() ? value : ""));
    EXPECT_TRUE(ParseCommandLine(args).line) << shown << ": " << ParseCommandLine(args).error;
  }
  for (std::size_t start = 0; start < help.size();) {
    const std::size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(DoorSynopsis(),
            "grelm --door FILE [--stdio] [--forms DIR] [--idle SECONDS] [--charset auto|cp437|utf8] [--utf8] "
            "[--log FILE] [--node N]");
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
      {{"--door", "D", "extra"}, "unexpected argument \"extra\""},
      {{"--door", "D", "--idle", "x"}, "--idle takes a number of seconds from 0 to 86400, not \"x\""},
      {{"--door", "D", "--idle", "-5"}, "--idle takes a number of seconds from 0 to 86400, not \"-5\""},
      {{"--door", "D", "--idle", "86401"}, "--idle takes a number of seconds from 0 to 86400, not \"86401\""},
      {{"--door", "D", "--idle"}, "--idle needs a value"},
      {{"--door", "D", "--forms"}, "--forms needs a value"},
      {{"--door", "D", "--door", "E"}, "--door given twice"},
      {{"--stdio"}, "--door FILE is missing"},
      {{"--door=D", "--door", "E"}, "--door given twice"},
      {{"--door="}, "--door needs a value"},
      {{"--door", "D", "--stdio=yes"}, "--stdio takes no value"},
      {{"--door", "D", "--stdio", "--stdio"}, "--stdio given twice"},
      {{"--door", "D", "--forms", "a", "--forms=b"}, "--forms given twice"},
      {{"--dor", "D"}, "unknown option \"--dor\""},
      {{"--dor=D"}, "unknown option \"--dor\""},
      {{"--door", "D", "-x"}, "unknown option \"-x\""},
      {{"--door", "D", "-"}, "unexpected argument \"-\""},
      {{"--door", "D", "\x1b[2J"}, "unexpected argument \"?[2J\""},
      // A value that is itself an option: the value was forgotten.
      {{"--forms", "--door", "d32.sys"},
       "--forms needs a value, not the option \"--door\" (a value that begins with - is written "
       "--forms=VALUE)"},
      {{"--door", "D", "--forms", "--stdio"},
       "--forms needs a value, not the option \"--stdio\" (a value that begins with - is written "
       "--forms=VALUE)"},
      {{"--door", "--stdio"},
       "--door needs a value, not the option \"--stdio\" (a value that begins with - is written "
       "--door=VALUE)"},
      {{"--door", "D", "--log"}, "--log needs a value"},
      {{"--door", "D", "--help"}, "--help takes no other arguments"},
      {{"--door", "D", "--charset", "latin1"}, "--charset takes auto, cp437 or utf8, not \"latin1\""},
      {{"--door", "D", "--charset=UTF-8"}, "--charset takes auto, cp437 or utf8, not \"UTF-8\""},
      {{"--door", "D", "--charset"}, "--charset needs a value"},
      {{"--door", "D", "--charset", "cp437", "--charset=utf8"}, "--charset given twice"},
      {{"--door", "D", "--utf8", "--charset", "cp437"},
       "--utf8 means --charset utf8, and --charset says otherwise"},
      {{"--door", "D", "--charset=auto", "--utf8"},
       "--utf8 means --charset utf8, and --charset says otherwise"},
  };
  for (const Case& c : cases) {
    OptionsResult result = ParseDoorOptions(c.args);
    EXPECT_FALSE(result.options) << c.error;
    EXPECT_EQ(result.error, c.error);
  }
}

// --utf8 stays, as --charset utf8; the two may be given together when they agree.
TEST(DoorOptions, TheCharset) {
  const struct {
    std::vector<std::string> args;
    DoorCharset charset;
  } cases[] = {
      {{}, DoorCharset::Auto},
      {{"--charset", "auto"}, DoorCharset::Auto},
      {{"--charset=cp437"}, DoorCharset::Cp437},
      {{"--charset", "utf8"}, DoorCharset::Utf8},
      {{"--utf8"}, DoorCharset::Utf8},
      {{"--utf8", "--charset", "utf8"}, DoorCharset::Utf8},
      {{"--charset=utf8", "--utf8"}, DoorCharset::Utf8},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--door", "D"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const OptionsResult result = ParseDoorOptions(args);
    ASSERT_TRUE(result.options) << result.error;
    EXPECT_EQ(result.options->charset, c.charset) << testing::PrintToString(c.args);
  }
  EXPECT_FALSE(ParseCommandLine({"--charset", "utf8"}).line) << "a door option without --door";
}

TEST(DoorOptions, OnlyADoorFlagMakesADoorRun) {
  EXPECT_FALSE(AsksForDoor({}));
  EXPECT_FALSE(AsksForDoor({"--stdio", "--idle", "5"}));
  EXPECT_FALSE(AsksForDoor({"--door32.sys"}));
  EXPECT_TRUE(AsksForDoor({"x", "--door"}));
  EXPECT_TRUE(AsksForDoor({"--door=door32.sys"}));
}

}  // namespace
}  // namespace grelm::door
