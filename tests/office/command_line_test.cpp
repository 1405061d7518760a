#include "office/command_line.h"

#include <gtest/gtest.h>

namespace grelm::office {
namespace {

std::string Same(const std::string& text) { return text; }

TEST(OfficeCommandLine, EachCommandTakesItsOwnOptionsFromTheTable) {
  const std::string usage = OfficeUsage();
  const std::string help = OfficeHelp();
  for (const CommandRow& command : kCommands) {
    const std::string name(command.name);
    const OfficeLineResult plain = ParseOfficeLine({name, "a.FRM", "-"}, Same);
    ASSERT_TRUE(plain.line) << plain.error;
    EXPECT_EQ(plain.line->command, command.id);
    EXPECT_EQ(plain.line->files, (std::vector<std::string>{"a.FRM", "-"}));
    EXPECT_NE(help.find("  " + name + " "), std::string::npos) << name;
    for (const CommandRow& other : kCommands) {
      for (const OptionRow& option : other.options) {
        const std::string flag(option.name);
        const OfficeLineResult given = ParseOfficeLine({name, flag, "a.FRM"}, Same);
        EXPECT_EQ(given.line.has_value(), &other == &command) << name << " " << flag;
        if (given.line) {
          EXPECT_TRUE(given.line->Has(option.id));
        }
        // Each option stands in its own command's synopsis line.
        const std::size_t line = usage.find("grelm-form " + std::string(other.name) + " ");
        ASSERT_NE(line, std::string::npos);
        EXPECT_NE(usage.substr(line, usage.find('\n', line) - line).find(" [" + flag + "]"),
                  std::string::npos);
      }
    }
  }
  // The table's rows of --help fit 80 columns.
  for (std::size_t start = help.find("\n  "); start != std::string::npos;
       start = help.find("\n  ", start + 1)) {
    const std::size_t end = help.find('\n', start + 1);
    EXPECT_LE(end - start - 1, 80u) << help.substr(start + 1, end - start - 1);
  }
}

TEST(OfficeCommandLine, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"check"}, "no FILE given"},
      {{"frobnicate", "x"}, "unknown command 'frobnicate'"},
      {{"check", "--ndjson", "x"}, "unknown option '--ndjson' for check"},
      {{"csv", "--bogus=1", "x"}, "unknown option '--bogus' for csv"},
      {{"json", "--ndjson=yes", "x"}, "--ndjson takes no value"},
      {{"--help", "check"}, "unknown command '--help'"},
  };
  for (const Case& c : cases) {
    const OfficeLineResult result = ParseOfficeLine(c.args, Same);
    EXPECT_FALSE(result.line) << c.error;
    EXPECT_EQ(result.error, c.error);
  }
  // After --, what looks like an option is a file.
  const OfficeLineResult files = ParseOfficeLine({"check", "--", "--ndjson"}, Same);
  ASSERT_TRUE(files.line);
  EXPECT_EQ(files.line->files, std::vector<std::string>{"--ndjson"});
  for (const char* help : {"--help", "-h"}) {
    EXPECT_EQ(ParseOfficeLine({help}, Same).line->action, OfficeLine::Action::Help);
  }
  EXPECT_EQ(ParseOfficeLine({"--version"}, Same).line->action, OfficeLine::Action::Version);
}

}  // namespace
}  // namespace grelm::office
