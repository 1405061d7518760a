// Forms that grelm itself writes, for thousands of random answer runs of the headless interview,
// all pass the office's check, and their JSON gives back exactly what the writer wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "interview/interview.h"
#include "office/form_check.h"
#include "office/form_output.h"
#include "office/json_reader.h"  // tests/office
#include "record/application_record.h"
#include "support/files.h"
#include "support/headless.h"
#include "support/scratch_dir.h"

namespace grelm {
namespace {

using testing::FakePlatform;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::TranscriptDisplay;

// What the run is answering, from the prompt the screen shows at the cursor.
enum class Asked {
  Pause,
  DocRead,
  Requirements,
  Member,
  Applying,
  Vendor,
  Product,
  NorthAmerica,
  PersonalEntry,
  CoSysop,
  PersonalReview,
  Trademark,
  ThePrefix,
  BbsEntry,
  Software,
  Length,
  Capability,
  BbsReview,
  Description,
  Hub,
  Unknown
};

Asked WhatIsAsked(const ScreenModel& screen) {
  const std::string row = screen.RowTrimmed(screen.CursorRow());
  // A pause's line has ended: the cursor waits on the row below it.
  if (row.empty() && screen.CursorRow() > 0 &&
      screen.RowTrimmed(screen.CursorRow() - 1) == "Press any key to continue...") {
    return Asked::Pause;
  }
  auto has = [&](const char* text) { return row.find(text) != std::string::npos; };
  if (has("Press any key")) return Asked::Pause;
  if (has("Have you read GRELM.DOC")) return Asked::DocRead;
  if (has("GRELM.DOC (Y/N)")) return Asked::Requirements;
  if (has("currently a member of Zorva")) return Asked::Member;
  if (has("Are you a sysop applying")) return Asked::Applying;
  if (has("applying for Vendor Membership")) return Asked::Vendor;
  if (has("product do you market")) return Asked::Product;
  if (has("USA or Canada")) return Asked::NorthAmerica;
  if (has("Co-Sysop:")) return Asked::CoSysop;
  if (has("Primary Sysop Name:") || has("Street Address:") || has("City:") || has("State/Province:") ||
      has("Zip/Postal Code:") || has("Voice Phone Number:")) {
    if (!has("BBS")) return Asked::PersonalEntry;
  }
  if (has("Is the above information correct")) {
    return screen.RowTrimmed(0).find("Sysop Name:") != std::string::npos ? Asked::PersonalReview
                                                                         : Asked::BbsReview;
  }
  if (has("trademark associated")) return Asked::Trademark;
  if (has("prefix 'The'")) return Asked::ThePrefix;
  if (has("BBS Name:") || has("BBS City:") || has("BBS State:") || has("BBS Phone No.:") ||
      has("No. of Nodes:")) {
    return Asked::BbsEntry;
  }
  if (has("BBS software (1 - 4)")) return Asked::Software;
  if (has("Length of Operation (1 - 7)")) return Asked::Length;
  if (has("Does your system support") || has("Does your modem support")) return Asked::Capability;
  if (has("Description:")) return Asked::Description;
  if (has("Zorva hub you currently connect to")) return Asked::Hub;
  return Asked::Unknown;
}

// Random answers to whatever the interview asks, with every way back it has, until a form.
class RandomAnswers : public KeySource {
 public:
  RandomAnswers(const ScreenModel& screen, std::uint32_t seed) : screen_(screen), random_(seed) {}

  KeyEvent Next() override {
    if (keys_.empty()) Answer();
    const Key key = keys_.front();
    keys_.pop_front();
    return {KeyEvent::Status::Key, key};
  }

  std::map<std::string, int> ways;  // what the run did, to see that the runs cover everything

 private:
  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
  }

  // Past this many answers every answer goes forward, so that every run ends in a form.
  bool Wandering() const { return answers_ < 400; }

  void Type(const std::string& text) {
    for (char c : text) keys_.push_back(Key::Char(static_cast<std::uint8_t>(c)));
    keys_.push_back(Key::Of(KeyCode::Enter));
  }

  // A way back or a refused entry, taken now and then.
  bool Detour(const char* way, int percent) {
    if (!Wandering() || !Chance(percent)) return false;
    ++ways[way];
    return true;
  }

  std::string Text(std::size_t longest) {
    static const std::vector<std::string> pieces = {"Alice",
                                                    "Bob's BBS",
                                                    " lead",
                                                    "trail ",
                                                    ",",
                                                    "\"",
                                                    "a,b",
                                                    "\"quoted\"",
                                                    "  ",
                                                    "J\x81rgen",
                                                    "\xE1\xFF",
                                                    "\x80\x9A",
                                                    "(555) 010-0000",
                                                    "=SUM(A1)",
                                                    "+1",
                                                    "-",
                                                    "@home",
                                                    "x",
                                                    "The",
                                                    "tm",
                                                    "Y",
                                                    "n"};
    std::string text;
    const int parts = std::uniform_int_distribution<int>(0, 6)(random_);
    for (int i = 0; i < parts; ++i) text += Pick(pieces);
    if (Chance(5)) {
      // Any byte a key can give, up to and past the entry's limit.
      std::uniform_int_distribution<int> byte(0x20, 0xFE);
      const std::size_t length = std::uniform_int_distribution<std::size_t>(0, longest + 10)(random_);
      while (text.size() < length) {
        int b = byte(random_);
        if (b >= 0x7F) ++b;  // 0x7F is no character key
        text += static_cast<char>(b);
      }
    }
    if (text.find('\x81') != std::string::npos || text.find('\xFF') != std::string::npos) ++ways["non-ASCII"];
    if (text.find(',') != std::string::npos) ++ways["comma"];
    if (text.find('"') != std::string::npos) ++ways["quote"];
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) ++ways["blank at an end"];
    return text;
  }

  std::string Reply() {
    static const std::vector<std::string> replies = {
        "y",      "Y",        "n", "N",    " y ",    "yes",   "",      "\"y\"",     "\" y\"",
        "\"y \"", "\"y, n\"", "x", "a\"b", "\"open", "J\x81", "\xE1y", "  \"q\"  ", "y,n"};
    const std::string& reply = Pick(replies);
    ++ways["reply " + reply];
    return reply;
  }

  void YesNo(bool yes, const char* wayBack) {
    if (Detour(wayBack, 12)) {
      Type(Pick(std::vector<std::string>{"yes", "", "x", " ", "y,"}));
    } else {
      Type(yes ? Pick(std::vector<std::string>{"y", "Y", " y", "\"Y\""})
               : Pick(std::vector<std::string>{"n", "N"}));
    }
  }

  void Answer() {
    ++answers_;
    switch (WhatIsAsked(screen_)) {
      case Asked::Pause:
        keys_.push_back(Key::Char(' '));
        return;
      case Asked::DocRead:
        return YesNo(true, "IntroScreen from the documentation question");
      case Asked::Requirements:
        return YesNo(true, "IntroScreen from the requirements question");
      case Asked::Member:
        return YesNo(Chance(33), "IntroScreen from the membership question");
      case Asked::Applying:
        return Type(Pick(std::vector<std::string>{"y", "x", "", "maybe"}));
      case Asked::Vendor:
        return YesNo(Chance(40), "VendorScreen");
      case Asked::Product:
      case Asked::BbsEntry:
      case Asked::CoSysop:
      case Asked::Hub:
        return Type(Text(255));
      case Asked::NorthAmerica:
        return YesNo(Chance(50), "PersonalSection from the location question");
      case Asked::PersonalEntry:
        if (Detour("PersonalSection from an empty entry", 3)) return Type("");
        return Type(Text(255) + "e");
      case Asked::PersonalReview:
        if (Detour("PersonalSection from the review", 10)) return Type("n");
        if (Detour("PersonalReview", 10)) return Type("x");
        return Type("y");
      case Asked::Trademark:
        return YesNo(Chance(40), "BbsSection from the trademark question");
      case Asked::ThePrefix:
        return YesNo(Chance(50), "BbsSection from the prefix question");
      case Asked::Software:
        if (Detour("SoftwareMenu from the software menu", 10))
          return Type(Pick(std::vector<std::string>{"0", "5", "2.5"}));
        return Type(Pick(std::vector<std::string>{"1", "2", "3", " 2 ", "3.0"}));
      case Asked::Length:
        if (Detour("SoftwareMenu from the length menu", 10))
          return Type(Pick(std::vector<std::string>{"0", "8", "1.5"}));
        return Type(std::to_string(std::uniform_int_distribution<int>(2, 7)(random_)));
      case Asked::Capability:
        return Type(Reply());
      case Asked::BbsReview:
        if (Detour("BbsSection from the review", 25)) return Type("n");
        if (Detour("BbsReview", 10)) return Type("");
        return Type("y");
      case Asked::Description:
        return Type(Text(80));
      case Asked::Unknown:
        break;
    }
    ADD_FAILURE() << "unknown prompt at row " << screen_.CursorRow() << ":\n"
                  << TranscriptDisplay::Snapshot(screen_);
    Type("y");
  }

  const ScreenModel& screen_;
  std::mt19937 random_;
  std::deque<Key> keys_;
  int answers_ = 0;
};

std::string Utf8(const std::string& cp437) {
  std::string text;
  for (char c : cp437) AppendUtf8(text, Cp437Glyph(static_cast<std::uint8_t>(c)));
  return text;
}

// The form's values as the writer wrote them, worked out from the record on its own.
std::vector<std::pair<std::string, std::string>> Expected(const std::string& file,
                                                          const ApplicationRecord& r) {
  const bool vendor = r.vendorReply == "Y";
  const bool member = !vendor && r.memberReply == "Y";
  const std::string kind = vendor   ? "Vendor Application"
                           : member ? "Member Update Application"
                                    : "New Member Application";
  const std::string prefix = r.thePrefixReply == "Y" ? "The" : r.trademarkReply == "Y" ? "tm" : " ";
  std::vector<std::pair<std::string, std::string>> values = {
      {"file", file},
      {"kind", kind},
      {"sysopName", r.sysopName},
      {"coSysopName", r.coSysopName},
      {"streetAddress", r.streetAddress},
      {"city", r.city},
      {"stateProvince", r.stateProvince},
      {"postalCode", r.postalCode},
      {"homePhone", r.homePhone},
      {"workPhone", r.workPhone},
      {"namePrefix", prefix},
      {"bbsName", r.bbsName},
      {"bbsCity", r.bbsCity},
      {"bbsState", r.bbsState},
      {"bbsPhone", r.bbsPhone},
      {"nodeCount", r.nodeCount},
      {"softwareName", r.softwareName},
      {"operationLength", r.operationLength},
      {"hstReply", r.hstReply},
      {"hayesUltraReply", r.hayesUltraReply},
      {"hayesVSeriesReply", r.hayesVSeriesReply},
      {"other9600Reply", r.other9600Reply},
      {"baud300Reply", r.baud300Reply},
      {"baud1200Reply", r.baud1200Reply},
      {"baud2400Reply", r.baud2400Reply},
      {"supports9600", r.supports9600},
      {"v32Reply", r.v32Reply},
      {"v32bisReply", r.v32bisReply},
      {"errorCorrectionReply", r.errorCorrectionReply},
      {"compressionReply", r.compressionReply},
      {"description", r.description.substr(0, 55)},
  };
  if (member) values.emplace_back("hubName", r.hubName);
  if (vendor) values.emplace_back("vendorProduct", r.vendorProduct);
  for (std::size_t i = 1; i < values.size(); ++i) values[i].second = Utf8(values[i].second);
  return values;
}

TEST(RoundTrip, EveryFormARandomRunWritesPassesTheCheckAndComesBackAsWritten) {
  constexpr int kRuns = 3000;
  // GRELM_ROUND_TRIP_FORMS=DIR keeps every form, as DIR/RUN/APPLY.FRM or UPDATE.FRM, for the
  // tests of grelm-form's outputs in other programs (tests/office/test_outputs.py).
  const char* keep = std::getenv("GRELM_ROUND_TRIP_FORMS");
  ScratchDir dir;
  std::map<std::string, int> ways;
  std::set<std::string> seen;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("seed " + std::to_string(run));
    FakePlatform platform;
    ScreenModel screen(80, 25);
    RandomAnswers keys(screen, static_cast<std::uint32_t>(run));
    TranscriptDisplay display(screen);
    Console console(screen, keys, display);
    grelm::Run lifecycle(console, platform);
    ApplicationRecord record;
    try {
      RunInterview(console, lifecycle, record);
      lifecycle.EndRun();
    } catch (const RunExit& exit) {
      ASSERT_EQ(exit.status, 0);
    }
    const std::string bytes = ReadBytes(record.formFileName);
    if (keep != nullptr) {
      const std::filesystem::path folder = std::filesystem::path(keep) / std::to_string(run);
      std::filesystem::create_directories(folder);
      std::filesystem::copy_file(record.formFileName, folder / record.formFileName);
    }
    std::filesystem::remove(record.formFileName);
    const office::CheckedForm form = office::CheckForm(bytes, record.formFileName);
    for (const office::FormDefect& defect : form.defects) {
      ADD_FAILURE() << record.formFileName << ":" << defect.line << ": " << defect.message;
    }
    if (!form.Whole()) break;
    std::string json;
    office::AppendJsonObject(json, record.formFileName, form);
    const auto parsed = testing::ParseJsonObject(json);
    ASSERT_TRUE(parsed) << json;
    ASSERT_EQ(*parsed, Expected(record.formFileName, record)) << json;

    for (const auto& [way, count] : keys.ways) ways[way] += count;
    for (const auto& [key, value] : *parsed) {
      if (key == "kind" || key == "namePrefix" || key == "softwareName" || key == "operationLength" ||
          key == "supports9600") {
        seen.insert(key + "=" + value);
      }
    }
    if (record.description.size() == 55) ++ways["description cut to 55"];
    if (record.supports9600 == "N" && !record.v32Reply.empty())
      ++ways["V.32 of an earlier pass after a 9600 N"];
    if (record.trademarkReply == "Y" && record.thePrefixReply == "Y")
      ++ways["The of an earlier pass after a trademark"];
    if (record.hstReply.size() > 1 && record.hstReply[0] == 'Y')
      ++ways["a reply that begins with Y but is not Y"];
  }
  // Every kind, prefix, software, length and 9600 value, and every way back, came up.
  EXPECT_EQ(seen.size(), 3u + 3u + 3u + 6u + 2u) << ::testing::PrintToString(seen);
  for (const char* way : {"IntroScreen from the documentation question",
                          "IntroScreen from the requirements question",
                          "IntroScreen from the membership question",
                          "VendorScreen",
                          "PersonalSection from the location question",
                          "PersonalSection from an empty entry",
                          "PersonalSection from the review",
                          "PersonalReview",
                          "BbsSection from the trademark question",
                          "BbsSection from the prefix question",
                          "BbsSection from the review",
                          "SoftwareMenu from the software menu",
                          "SoftwareMenu from the length menu",
                          "BbsReview",
                          "non-ASCII",
                          "comma",
                          "quote",
                          "blank at an end",
                          "description cut to 55",
                          "reply \"y, n\"",
                          "reply a\"b"}) {
    EXPECT_GT(ways[way], 10) << way;
  }
}

}  // namespace
}  // namespace grelm
