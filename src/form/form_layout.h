#pragma once
// The application form's layout, line by line: the one table that the form writer writes from and
// that the admissions office's reader (grelm-form) checks against, so the two cannot drift apart.
// Also the fixed texts the form can hold: its kinds, name prefixes, software names and lengths.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "record/application_record.h"

namespace grelm {

inline constexpr std::array<std::string_view, 6> kFormHeader = {
    "****************************************************",
    "*          PLEASE DO NOT EDIT THIS FORM!           *",
    "* If you need to revise your answers, please rerun *",
    "* GRELM.EXE rather than using an external editor.  *",
    "* Our parsing software will reject edited forms.   *",
    // The form's own version, v.2.4, which is not the program's: the banner's v.2.5 is the
    // program's, and the office's software reads this line as it stands.
    "***************Created by GRELM v.2.4***************",
};

enum class ApplicationKind { Vendor, MemberUpdate, NewMember };

// Line 7's text for each kind, in the order of ApplicationKind.
inline constexpr std::array<std::string_view, 3> kApplicationKinds = {
    "Vendor Application",
    "Member Update Application",
    "New Member Application",
};

inline constexpr std::string_view KindText(ApplicationKind kind) {
  return kApplicationKinds[static_cast<std::size_t>(kind)];
}

// Line 16: "The" before the BBS name, "tm" for a trademarked name, or a single blank.
inline constexpr std::array<std::string_view, 3> kNamePrefixes = {"The", "tm", " "};

// What the software menu's choices 1 to 3 store; choice 4 refuses.
inline constexpr std::array<std::string_view, 3> kSoftwareNames = {"PCBoard", "Wildcat!", "RemoteAccess"};

// What the length menu's choices 2 to 7 store; choice 1 ("Less than 6 months") refuses.
inline constexpr std::array<std::string_view, 6> kOperationLengths = {
    "6 months to 1 year", "1 to 2 years", "2 to 3 years", "3 to 4 years", "4 to 5 years", "More than 5 years",
};

// The longest text an entry takes, so the longest field; and the description as the form keeps it.
inline constexpr std::size_t kFieldLength = 255;
inline constexpr std::size_t kDescriptionLength = 55;

// What a line of the form holds, and so which rule it answers to.
enum class FormContent {
  Header,           // a fixed line of the header box
  Kind,             // derived: one of kApplicationKinds
  Entry,            // an EnterLine text as typed, possibly empty
  RequiredEntry,    // an EnterLine text that the personal section does not let stay empty
  NamePrefix,       // derived: one of kNamePrefixes
  SoftwareName,     // one of kSoftwareNames
  OperationLength,  // one of kOperationLengths
  Reply,            // label, then an AskReply reply as stored (upper-cased)
  Supports9600,     // label, then the derived "Y" or "N"
  Description,      // the description, cut to kDescriptionLength
};

// Which kinds of application have a line: all of them, or only the one that adds line 37.
enum class FormLineFor { Every, MemberUpdate, Vendor };

struct FormLine {
  int number;             // counted from 1
  std::string_view name;  // the record's name for the line (the office's key); empty for the header
  FormContent content;
  std::string_view text;                            // a header line's text, or a capability line's label
  std::string ApplicationRecord::*field = nullptr;  // what the writer writes, where a field is written
  FormLineFor only = FormLineFor::Every;
};

// clang-format off
inline constexpr std::array<FormLine, 38> kFormLines = {{
    {1, "", FormContent::Header, kFormHeader[0]},
    {2, "", FormContent::Header, kFormHeader[1]},
    {3, "", FormContent::Header, kFormHeader[2]},
    {4, "", FormContent::Header, kFormHeader[3]},
    {5, "", FormContent::Header, kFormHeader[4]},
    {6, "", FormContent::Header, kFormHeader[5]},
    {7, "kind", FormContent::Kind, ""},
    {8, "sysopName", FormContent::RequiredEntry, "", &ApplicationRecord::sysopName},
    {9, "coSysopName", FormContent::Entry, "", &ApplicationRecord::coSysopName},
    {10, "streetAddress", FormContent::RequiredEntry, "", &ApplicationRecord::streetAddress},
    {11, "city", FormContent::RequiredEntry, "", &ApplicationRecord::city},
    {12, "stateProvince", FormContent::RequiredEntry, "", &ApplicationRecord::stateProvince},
    {13, "postalCode", FormContent::RequiredEntry, "", &ApplicationRecord::postalCode},
    {14, "homePhone", FormContent::RequiredEntry, "", &ApplicationRecord::homePhone},
    {15, "workPhone", FormContent::RequiredEntry, "", &ApplicationRecord::workPhone},
    {16, "namePrefix", FormContent::NamePrefix, ""},
    {17, "bbsName", FormContent::Entry, "", &ApplicationRecord::bbsName},
    {18, "bbsCity", FormContent::Entry, "", &ApplicationRecord::bbsCity},
    {19, "bbsState", FormContent::Entry, "", &ApplicationRecord::bbsState},
    {20, "bbsPhone", FormContent::Entry, "", &ApplicationRecord::bbsPhone},
    {21, "nodeCount", FormContent::Entry, "", &ApplicationRecord::nodeCount},
    {22, "softwareName", FormContent::SoftwareName, "", &ApplicationRecord::softwareName},
    {23, "operationLength", FormContent::OperationLength, "", &ApplicationRecord::operationLength},
    {24, "hstReply", FormContent::Reply, "HST: ", &ApplicationRecord::hstReply},
    {25, "hayesUltraReply", FormContent::Reply, "HU: ", &ApplicationRecord::hayesUltraReply},
    {26, "hayesVSeriesReply", FormContent::Reply, "HV: ", &ApplicationRecord::hayesVSeriesReply},
    {27, "other9600Reply", FormContent::Reply, "OT: ", &ApplicationRecord::other9600Reply},
    {28, "baud300Reply", FormContent::Reply, "300: ", &ApplicationRecord::baud300Reply},
    {29, "baud1200Reply", FormContent::Reply, "1200: ", &ApplicationRecord::baud1200Reply},
    {30, "baud2400Reply", FormContent::Reply, "2400: ", &ApplicationRecord::baud2400Reply},
    {31, "supports9600", FormContent::Supports9600, "9600: ", &ApplicationRecord::supports9600},
    {32, "v32Reply", FormContent::Reply, "V.32: ", &ApplicationRecord::v32Reply},
    {33, "v32bisReply", FormContent::Reply, "V.32B: ", &ApplicationRecord::v32bisReply},
    {34, "errorCorrectionReply", FormContent::Reply, "ER: ", &ApplicationRecord::errorCorrectionReply},
    {35, "compressionReply", FormContent::Reply, "DC: ", &ApplicationRecord::compressionReply},
    {36, "description", FormContent::Description, "", &ApplicationRecord::description},
    {37, "hubName", FormContent::Entry, "", &ApplicationRecord::hubName, FormLineFor::MemberUpdate},
    {37, "vendorProduct", FormContent::Entry, "", &ApplicationRecord::vendorProduct, FormLineFor::Vendor},
}};
// clang-format on

// The four replies whose exact "Y" makes line 31 read Y: lines 24 to 27.
inline constexpr int kFirst9600Family = 24;
inline constexpr int kLast9600Family = 27;
inline constexpr int kCommonLines = 36;  // a new member's form; the others add line 37

// The form's file: a member update's is UPDATE.FRM, every other kind's APPLY.FRM.
inline constexpr std::string_view kApplyFileName = "APPLY.FRM";
inline constexpr std::string_view kUpdateFileName = "UPDATE.FRM";
inline constexpr std::string_view FileNameOf(ApplicationKind kind) {
  return kind == ApplicationKind::MemberUpdate ? kUpdateFileName : kApplyFileName;
}

inline constexpr bool In9600Family(const FormLine& line) {
  return line.number >= kFirst9600Family && line.number <= kLast9600Family;
}

// Line 31 from the replies of lines 24 to 27: Y when one of them is exactly Y.
inline std::string_view Supports9600Of(const ApplicationRecord& record) {
  for (const FormLine& line : kFormLines) {
    if (In9600Family(line) && IsYes(record.*line.field)) return "Y";
  }
  return "N";
}

inline constexpr bool HasLine(const FormLine& line, ApplicationKind kind) {
  switch (line.only) {
    case FormLineFor::MemberUpdate:
      return kind == ApplicationKind::MemberUpdate;
    case FormLineFor::Vendor:
      return kind == ApplicationKind::Vendor;
    case FormLineFor::Every:
      break;
  }
  return true;
}

inline constexpr int FormLineCount(ApplicationKind kind) {
  return kind == ApplicationKind::NewMember ? kCommonLines : kCommonLines + 1;
}

// The kind a run's answers make: a vendor's reply is tested first.
inline ApplicationKind KindOf(const ApplicationRecord& record) {
  if (IsYes(record.vendorReply)) return ApplicationKind::Vendor;
  if (IsYes(record.memberReply)) return ApplicationKind::MemberUpdate;
  return ApplicationKind::NewMember;
}

// Line 16 from the two replies; an earlier pass's "Y" to the prefix question outlives a later
// trademark "Y", which skips it, so the prefix reply is tested first.
inline std::string_view NamePrefixOf(const ApplicationRecord& record) {
  if (IsYes(record.thePrefixReply)) return kNamePrefixes[0];
  if (IsYes(record.trademarkReply)) return kNamePrefixes[1];
  return kNamePrefixes[2];
}

}  // namespace grelm
