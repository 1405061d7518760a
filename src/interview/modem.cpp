#include "interview/modem.h"

#include <string>

#include "form/form_layout.h"

namespace grelm {
namespace {

struct Question {
  const char* text;
  std::string ApplicationRecord::*reply;
};

constexpr Question kModemFamilies[] = {
    {"Does your system support US Robotics HST or HST Dual Standard modems (Y/N)",
     &ApplicationRecord::hstReply},
    {"Does your system support Hayes Ultra modems (Y/N)", &ApplicationRecord::hayesUltraReply},
    {"Does your system support Hayes V-series modems (Y/N)", &ApplicationRecord::hayesVSeriesReply},
    {"Does your system support another type of 9600 baud modem (Y/N)", &ApplicationRecord::other9600Reply},
};

constexpr Question kSpeeds[] = {
    {"Does your system support operation at 300 baud (Y/N)", &ApplicationRecord::baud300Reply},
    {"Does your system support operation at 1200 baud (Y/N)", &ApplicationRecord::baud1200Reply},
    {"Does your system support operation at 2400 baud (Y/N)", &ApplicationRecord::baud2400Reply},
};

constexpr Question kV32[] = {
    {"Does your modem support V.32 connects (Y/N)", &ApplicationRecord::v32Reply},
    {"Does your modem support V.32bis connects (Y/N)", &ApplicationRecord::v32bisReply},
};

constexpr Question kErrorControl[] = {
    {"Does your modem support V.42/MNP error correction (Y/N)", &ApplicationRecord::errorCorrectionReply},
    {"Does your modem support V.42bis/MNP-5 data compression (Y/N)", &ApplicationRecord::compressionReply},
};

// Capability replies are stored as given, whatever they are.
template <std::size_t N>
void Ask(Console& console, ApplicationRecord& record, const Question (&questions)[N]) {
  for (const Question& question : questions) record.*question.reply = console.AskReply(question.text);
}

// One review row: a right-aligned label and a stored text, or a spacer when the label is empty.
// A capability shows only "Y" or "N"; the form gets the stored reply.
struct ReviewLine {
  const char* label;
  std::string ApplicationRecord::*value;
  bool flag;
};

constexpr ReviewLine kBbsReview[] = {
    {"           BBS City: ", &ApplicationRecord::bbsCity, false},
    {"          BBS State: ", &ApplicationRecord::bbsState, false},
    {"      BBS Phone No.: ", &ApplicationRecord::bbsPhone, false},
    {"         # of Nodes: ", &ApplicationRecord::nodeCount, false},
    {"       BBS Software: ", &ApplicationRecord::softwareName, false},
    {"Length of Operation: ", &ApplicationRecord::operationLength, false},
    {"", nullptr, false},
    {"Supports HST/HST Dual Standard Modems: ", &ApplicationRecord::hstReply, true},
    {"          Supports Hayes Ultra Modems: ", &ApplicationRecord::hayesUltraReply, true},
    {"       Supports Hayes V-series Modems: ", &ApplicationRecord::hayesVSeriesReply, true},
    {"      Supports Other 9600 baud Modems: ", &ApplicationRecord::other9600Reply, true},
    {"", nullptr, false},
    {"              Supports 300 baud callers: ", &ApplicationRecord::baud300Reply, true},
    {"             Supports 1200 baud callers: ", &ApplicationRecord::baud1200Reply, true},
    {"             Supports 2400 baud callers: ", &ApplicationRecord::baud2400Reply, true},
    {"             Supports 9600 baud callers: ", &ApplicationRecord::supports9600, true},
    {"               Supports V.32 modulation: ", &ApplicationRecord::v32Reply, true},
    {"            Supports V.32bis modulation: ", &ApplicationRecord::v32bisReply, true},
    {"     Supports V.42/MNP error correction: ", &ApplicationRecord::errorCorrectionReply, true},
    {"Supports V.42bis/MNP-5 data compression: ", &ApplicationRecord::compressionReply, true},
    {"", nullptr, false},
};

void ShowBbsReview(Console& console, const ApplicationRecord& record) {
  console.ClearScreen();
  console.ShowText("           BBS Name: ");
  if (IsYes(record.thePrefixReply)) console.ShowText("The ");
  console.ShowLine(record.bbsName);
  for (const ReviewLine& line : kBbsReview) {
    if (line.value == nullptr) {
      console.ShowBlankLine();
      continue;
    }
    console.ShowText(line.label);
    const std::string& value = record.*line.value;
    console.ShowLine(!line.flag ? value : IsYes(value) ? "Y" : "N");
  }
}

// Shown again after any reply but "Y" or "N".
BbsReviewAnswer BbsReview(Console& console, Run& run, ApplicationRecord& record) {
  for (;;) {
    ShowBbsReview(console, record);
    record.bbsConfirmReply = console.AskReply("Is the above information correct (Y/N)");
    run.Step(Where{});
    if (IsNo(record.bbsConfirmReply)) return BbsReviewAnswer::BackToBbsSection;
    if (IsYes(record.bbsConfirmReply)) break;
  }
  console.ShowBlankLine();
  console.PressAnyKey();
  return BbsReviewAnswer::Confirmed;
}

}  // namespace

BbsReviewAnswer ModemCapabilities(Console& console, Run& run, ApplicationRecord& record) {
  console.ShowBlankLine();
  Ask(console, record, kModemFamilies);
  run.Step(Where{});
  record.supports9600 = Supports9600Of(record);
  console.ShowBlankLine();
  Ask(console, record, kSpeeds);
  // Without 9600 baud there is no V.32 to ask about; earlier answers stay as they were.
  run.Step(Where{});
  if (IsYes(record.supports9600)) Ask(console, record, kV32);
  Ask(console, record, kErrorControl);
  console.ShowBlankLine();
  console.PressAnyKey();
  return BbsReview(console, run, record);
}

}  // namespace grelm
