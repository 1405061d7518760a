// The office's check against edited forms: every edit of a form's fixed parts is caught at the
// first line that no form could hold; and the messages and outputs for a few forms by hand.
#include "office/form_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "office/form_output.h"
#include "office/json_reader.h"  // tests/office
#include "support/files.h"

namespace grelm {
namespace {

using office::CheckForm;
using testing::ReadBytes;

struct Sample {
  std::string name;
  std::string bytes;
};

// The forms grelm wrote in the golden runs and the form writer's own test forms.
std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  for (const char* folder : {"golden", "forms"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(GRELM_TEST_DATA) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".frm" || ext == ".FRM")
        samples.push_back({entry.path().filename().string(), ReadBytes(entry.path())});
    }
  }
  return samples;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The line of the first defect, or -1 for a whole form.
int FirstBadLine(const std::string& bytes) {
  const office::CheckedForm form = CheckForm(bytes, "");
  return form.defects.empty() ? -1 : form.defects.front().line;
}

// Where each line's fixed part ends: the whole line, or a capability line's label (its value is
// the reply, except on line 31), or nothing for a field.
std::size_t FixedLength(int number, const std::string& line) {
  if (number <= 7 || number == 16 || number == 22 || number == 23 || number == 31) return line.size();
  if (number >= 24 && number <= 35) return line.find(": ") + 2;
  return 0;
}

TEST(FormCheck, TheSampleFormsAreWhole) {
  const std::vector<Sample> samples = Samples();
  ASSERT_GE(samples.size(), 7u);
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.name);
    EXPECT_EQ(FirstBadLine(sample.bytes), -1);
  }
}

TEST(FormCheck, EverySingleByteEditOfAFixedPartIsCaughtOnItsLine) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    const std::vector<std::string> lines = Lines(sample.bytes);
    std::size_t start = 0;
    int edits = 0;
    for (int number = 1; number <= static_cast<int>(lines.size()); ++number) {
      const std::string& line = lines[static_cast<std::size_t>(number - 1)];
      const std::size_t fixed = FixedLength(number, line);
      const std::size_t cr = start + line.size();
      // The fixed bytes and the line end: each changed to every other byte, and deleted.
      std::vector<std::size_t> bytes;
      for (std::size_t i = 0; i < fixed; ++i) bytes.push_back(start + i);
      bytes.push_back(cr);
      bytes.push_back(cr + 1);
      for (std::size_t at : bytes) {
        std::string edited = sample.bytes;
        for (int b = 0; b < 256; ++b) {
          if (static_cast<char>(b) == sample.bytes[at]) continue;
          edited[at] = static_cast<char>(b);
          ASSERT_EQ(FirstBadLine(edited), number) << "byte " << at << " changed to " << b;
          ++edits;
        }
        edited = sample.bytes;
        edited.erase(at, 1);
        ASSERT_EQ(FirstBadLine(edited), number) << "byte " << at << " deleted";
      }
      // Every byte inserted inside the fixed part (a label's end starts the reply) and between
      // CR and LF. A LF there ends this line whole and makes an empty line after it.
      std::vector<std::size_t> gaps;
      const bool label = number >= 24 && number <= 35 && number != 31;
      for (std::size_t i = 0; i < fixed + (label ? 0 : 1) && fixed > 0; ++i) gaps.push_back(start + i);
      gaps.push_back(cr + 1);
      for (std::size_t at : gaps) {
        for (int b = 0; b < 256; ++b) {
          std::string edited = sample.bytes;
          // A blank inserted before a label's own blank is the same edit as one at the label's end.
          if (label && b == ' ' && at + 1 == start + fixed) continue;
          edited.insert(at, 1, static_cast<char>(b));
          const int expected = at == cr + 1 && b == '\n' ? number + 1 : number;
          ASSERT_EQ(FirstBadLine(edited), expected) << "byte " << b << " inserted at " << at;
          ++edits;
        }
      }
      start = cr + 2;
    }
    EXPECT_GT(edits, 100000);
  }
}

// Whether a line could stand at `number` in a form whose first lines are `lines`: the form's
// rules written out again from its description, apart from the checker's table.
bool CouldStand(const std::vector<std::string>& lines, std::size_t index, const std::string& kind) {
  static const char* const header[] = {"****************************************************",
                                       "*          PLEASE DO NOT EDIT THIS FORM!           *",
                                       "* If you need to revise your answers, please rerun *",
                                       "* GRELM.EXE rather than using an external editor.  *",
                                       "* Our parsing software will reject edited forms.   *",
                                       "***************Created by GRELM v.2.4***************"};
  static const char* const labels[] = {"HST: ",  "HU: ",   "HV: ",   "OT: ",    "300: ", "1200: ",
                                       "2400: ", "9600: ", "V.32: ", "V.32B: ", "ER: ",  "DC: "};
  const std::string& text = lines[index];
  const int number = static_cast<int>(index) + 1;
  const std::regex typed("[\\x20-\\x7E\\x80-\\xFF]{0,255}");
  if (number <= 6) return text == header[number - 1];
  if (number == 7)
    return std::regex_match(
        text, std::regex("Vendor Application|Member Update Application|New Member Application"));
  if (number == 16) return text == "The" || text == "tm" || text == " ";
  if (number == 22) return text == "PCBoard" || text == "Wildcat!" || text == "RemoteAccess";
  if (number == 23) {
    return std::regex_match(text, std::regex("6 months to 1 year|[1-4] to [2-5] years|More than 5 years")) &&
           (text.size() != 12 || text[5] == text[0] + 1);
  }
  if (number == 31) {
    bool yes = false;
    for (std::size_t i = 23; i < 27; ++i) yes = yes || lines[i] == std::string(labels[i - 23]) + "Y";
    return text == (yes ? "9600: Y" : "9600: N");
  }
  if (number >= 24 && number <= 35) {
    const std::string label = labels[number - 24];
    if (text.compare(0, label.size(), label) != 0) return false;
    const std::string value = text.substr(label.size());
    if (!std::regex_match(value, typed) || std::regex_search(value, std::regex("[a-z]"))) return false;
    const bool unquoted = value.empty() || std::regex_match(value, std::regex("[^ \",]([^,]*[^ ,])?"));
    return unquoted || (value.find('"') == std::string::npos && value.size() < 255);
  }
  if (number == 36) return std::regex_match(text, std::regex("[\\x20-\\x7E\\x80-\\xFF]{0,55}"));
  if (number == 37) return kind != "New Member Application" && std::regex_match(text, typed);
  if (number > 37) return false;
  if (number == 8 || (number >= 10 && number <= 15)) {
    if (text.empty()) return false;
  }
  return std::regex_match(text, typed);
}

// The first line that no form could hold, by CouldStand and the line count of line 7's kind.
int Oracle(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!CouldStand(lines, i, lines.size() > 6 ? lines[6] : "")) return static_cast<int>(i) + 1;
  }
  const int count = lines.size() > 6 && lines[6] == "New Member Application" ? 36 : 37;
  const int have = static_cast<int>(lines.size());
  return have < count ? have : -1;
}

TEST(FormCheck, LinesDroppedDuplicatedOrCutAreCaughtWhereNoFormCouldGoOn) {
  for (const Sample& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    const std::vector<std::string> lines = Lines(sample.bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::vector<std::string> dropped = lines;
      dropped.erase(dropped.begin() + static_cast<long>(i));
      const int droppedAt = Oracle(dropped);
      ASSERT_NE(droppedAt, -1) << "line " << i + 1 << " dropped";
      EXPECT_EQ(FirstBadLine(Joined(dropped)), droppedAt) << "line " << i + 1 << " dropped";

      std::vector<std::string> doubled = lines;
      doubled.insert(doubled.begin() + static_cast<long>(i), lines[i]);
      const int doubledAt = Oracle(doubled);
      ASSERT_NE(doubledAt, -1) << "line " << i + 1 << " duplicated";
      EXPECT_EQ(FirstBadLine(Joined(doubled)), doubledAt) << "line " << i + 1 << " duplicated";

      // Cut after line i, as a BREAK while writing leaves it.
      const std::string cut =
          Joined(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(i)));
      const office::CheckedForm form = CheckForm(cut, "");
      ASSERT_EQ(form.defects.size(), 1u) << "cut after line " << i;
      // Lines count from 1, as editors and compilers count them: an empty file ends before line 1.
      EXPECT_EQ(form.defects[0].line, std::max(static_cast<int>(i), 1));
      EXPECT_EQ(form.defects[0].message, i == 0
                                             ? "form ends before line 1 (empty)"
                                             : "form ends after line " + std::to_string(i) + " (incomplete)");
    }
    std::string lf;
    for (const std::string& line : lines) lf += line + "\n";
    EXPECT_EQ(FirstBadLine(lf), 1) << "CR LF turned into LF";
    EXPECT_EQ(CheckForm(lf, "").defects.size(), 1u) << "one message for the line ends";
    EXPECT_EQ(FirstBadLine(sample.bytes + "\x1A"), static_cast<int>(lines.size()) + 1) << "0x1A appended";
    EXPECT_EQ(FirstBadLine("\xEF\xBB\xBF" + sample.bytes), 1) << "byte-order mark";
  }
}

std::string Form() { return ReadBytes(std::filesystem::path(GRELM_TEST_DATA) / "forms" / "new_member.FRM"); }

std::string WithLine(int number, const std::string& text, std::string bytes = Form()) {
  std::vector<std::string> lines = Lines(bytes);
  lines[static_cast<std::size_t>(number - 1)] = text;
  return Joined(lines);
}

TEST(FormCheck, SaysWhatIsWrongInTheFormsWords) {
  struct Case {
    std::string bytes;
    std::string name;
    std::string report;  // LINE: message
  };
  const std::string longField(256, 'n');
  const Case cases[] = {
      {WithLine(31, "9600: X"), "", "31: 9600 must be Y or N, found 'X'"},
      {WithLine(31, "9600: N"), "", "31: 9600 must be Y: the HST reply is Y"},
      {WithLine(24, "HST: N", WithLine(31, "9600: Y")), "",
       "31: 9600 must be N: none of the HST, HU, HV and OT replies is Y"},
      {WithLine(24, "HST: yES"), "",
       "24: the HST reply holds the lower-case 'y' at column 6; replies are upper-cased"},
      {WithLine(25, "HU ; N"), "", "25: the line must begin with the label 'HU: ', found 'HU ; N'"},
      {WithLine(33, "V.32B: \"Y"), "",
       "33: the V.32B reply '\"Y' cannot have been typed: a reply holding a double quote "
       "does not begin with it, holds no comma and has no blank at either end"},
      {WithLine(17, longField), "", "17: the BBS name is 256 characters long; the form holds at most 255"},
      {WithLine(18, "Spring\tfield"), "",
       "18: the BBS city holds the control byte 0x09 at column 7; an entry cannot"},
      {WithLine(36, std::string(56, 'd')), "",
       "36: the description is 56 characters long; the form holds at most 55"},
      {WithLine(10, ""), "",
       "10: the street address is empty; the personal section does not go on without it"},
      {WithLine(23, "Less than 6 months"), "",
       "23: the length of operation 'Less than 6 months' is refused: such a board gets no form"},
      {WithLine(22, "Maximus"), "",
       "22: the BBS software must be 'PCBoard', 'Wildcat!' or 'RemoteAccess', found 'Maximus'"},
      {WithLine(16, ""), "", "16: the name prefix must be 'The', 'tm' or a single blank, found ''"},
      {WithLine(7, "Member Update Application") + "Hub\r\n", "apply.frm",
       "7: APPLY.FRM holds a New Member or Vendor Application, found 'Member Update Application'"},
      {Form(), "Update.Frm",
       "7: UPDATE.FRM holds a Member Update Application, found 'New Member Application'"},
      {WithLine(7, "Vendor Application"), "", "36: form ends after line 36 (incomplete)"},
      {Form() + "extra\r\n", "", "37: a New Member Application ends after line 36"},
      {Form().substr(0, 500), "", "23: form ends inside line 23 (incomplete)"},
      {Form().substr(0, Form().size() - 1), "", "36: form ends inside line 36 (incomplete)"},
      {"", "", "1: form ends before line 1 (empty)"},
      {WithLine(2, "*         PLEASE DO NOT EDIT THIS FORM!            *"), "",
       "2: header line 2 differs at column 11: expected ' ', found 'P'"},
      // Beyond the first 40 characters, where a cut text would show none of the difference.
      {WithLine(2, "*          PLEASE DO NOT EDIT THIS FORM!     X     *"), "",
       "2: header line 2 differs at column 46: expected ' ', found 'X'"},
      {WithLine(1, "**************************************************** "), "",
       "1: header line 1 differs at column 53: expected the line's end, found ' '"},
      {WithLine(6, "***************Created by GRELM v.2.4"), "",
       "6: header line 6 differs at column 38: expected '*', found the line's end"},
      {WithLine(3, "* If you need to revise your answers,\x01please rerun *"), "",
       "3: header line 3 differs at column 38: expected ' ', found '\\x01'"},
      {Form().substr(0, 30) + "x", "", "1: header line 1 differs at column 31: expected '*', found 'x'"},
      // An old Mac editor's file: CR alone ends every line.
      {std::regex_replace(Form(), std::regex("\r\n"), "\r"), "", "1: the line ends in CR without LF"},
      {Form().substr(0, Form().find("HST")) +
           std::regex_replace(Form().substr(Form().find("HST")), std::regex("\r\n"), "\r"),
       "", "24: the line ends in CR without LF"},
      // UTF-16, as a Windows editor saves "Unicode": with or without its byte-order mark.
      {std::string("\xFF\xFE*\0*\0", 6), "", "1: the file is UTF-16 (little-endian), not a form"},
      {std::string("*\0*\0", 4), "", "1: the file is UTF-16 (little-endian), not a form"},
      {std::string("\xFE\xFF\0*\0*", 6), "", "1: the file is UTF-16 (big-endian), not a form"},
      {std::string("\0*\0*", 4), "", "1: the file is UTF-16 (big-endian), not a form"},
      {WithLine(8, "J\x81rgen \x1B[2J"), "",
       "8: the primary sysop's name holds the control byte 0x1B at column 8; an entry cannot"},
  };
  for (const Case& c : cases) {
    const office::CheckedForm form = CheckForm(c.bytes, c.name);
    ASSERT_FALSE(form.defects.empty()) << c.report;
    EXPECT_EQ(std::to_string(form.defects[0].line) + ": " + form.defects[0].message, c.report);
    EXPECT_TRUE(form.values.empty());
  }
  // A line 24 without its CR says no more about line 31.
  std::string noCr = Form();
  noCr.erase(noCr.find("HST: Y\r\n") + 6, 1);
  EXPECT_EQ(CheckForm(noCr, "").defects.size(), 1u);
  // More than one fault: one message each, in line order.
  const office::CheckedForm two = CheckForm(WithLine(35, "DC: n", WithLine(9, "\x7F")), "");
  ASSERT_EQ(two.defects.size(), 2u);
  EXPECT_EQ(two.defects[0].line, 9);
  EXPECT_EQ(two.defects[1].line, 35);
}

TEST(FormCheck, RepliesThatAskReplyCanGiveBackPass) {
  for (const char* reply : {"", "Y", " Y", "Y ", "Y,N", " ,", "A\"B", "A\"B\"", "YES", "\x81\xFF"}) {
    EXPECT_EQ(FirstBadLine(WithLine(35, std::string("DC: ") + reply)), -1) << reply;
  }
  EXPECT_EQ(FirstBadLine(WithLine(35, "DC: " + std::string(255, 'Y'))), -1);
  EXPECT_EQ(FirstBadLine(WithLine(35, "DC: " + std::string(254, 'Y') + " ")), 35);  // a quote would make 256
  EXPECT_EQ(FirstBadLine(WithLine(35, "DC: " + std::string(254, ' '))), -1);
}

TEST(FormOutput, JsonAndCsvKeepEveryValueExactly) {
  std::string bytes = WithLine(8, "=Al, \"the\" Sm\x81th ");
  bytes = WithLine(9, "-1", bytes);
  bytes = WithLine(36, "back\\slash \xFF", bytes);
  const office::CheckedForm form = CheckForm(bytes, "APPLY.FRM");
  ASSERT_TRUE(form.Whole());
  std::string json;
  office::AppendJsonObject(json, "dir/\xFF\x01.FRM", form);
  const auto values = testing::ParseJsonObject(json);
  ASSERT_TRUE(values) << json;
  ASSERT_EQ(values->size(), 31u);
  EXPECT_EQ((*values)[0], (std::pair<std::string, std::string>("file", "dir/\xEF\xBF\xBD\x01.FRM")));
  EXPECT_EQ((*values)[1].second, "New Member Application");
  EXPECT_EQ((*values)[2].second, "=Al, \"the\" Sm\xC3\xBCth ");
  EXPECT_EQ((*values)[10], (std::pair<std::string, std::string>("namePrefix", "The")));
  EXPECT_EQ((*values)[30], (std::pair<std::string, std::string>("description", "back\\slash \xC2\xA0")));

  std::string header;
  office::AppendCsvHeader(header);
  auto endsWith = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  EXPECT_TRUE(endsWith(header, ",compressionReply,description,hubName,vendorProduct\r\n")) << header;
  EXPECT_EQ(header.substr(0, 15), "file,kind,sysop");
  std::string row;
  office::AppendCsvRow(row, "APPLY.FRM", form, false);
  EXPECT_EQ(row.substr(0, 48), "APPLY.FRM,New Member Application,\"=Al, \"\"the\"\" S");
  EXPECT_NE(row.find(",-1,"), std::string::npos);
  EXPECT_TRUE(endsWith(row, ",back\\slash \xC2\xA0,,\r\n")) << row;
  std::string safe;
  office::AppendCsvRow(safe, "APPLY.FRM", form, true);
  // For a spreadsheet every field is quoted, empty ones too, so that an import that keeps quoted
  // fields as text turns none into a number or a date.
  EXPECT_EQ(safe.substr(0, 53), "\"APPLY.FRM\",\"New Member Application\",\"'=Al, \"\"the\"\" S");
  EXPECT_NE(safe.find(",\"'-1\","), std::string::npos);
  EXPECT_TRUE(endsWith(safe, ",\"back\\slash \xC2\xA0\",\"\",\"\"\r\n")) << safe;
  std::string safeHeader;
  office::AppendCsvHeader(safeHeader, true);
  EXPECT_EQ(safeHeader.substr(0, 25), "\"file\",\"kind\",\"sysopName\"");
}

}  // namespace
}  // namespace grelm
