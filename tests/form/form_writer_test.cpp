#include "form/form_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "form/file_layer.h"
#include "record/application_record.h"
#include "support/faulty_file_layer.h"
#include "support/files.h"
#include "support/form_file_runs.h"
#include "support/headless.h"
#include "support/scratch_dir.h"

namespace grelm {
namespace {

using testing::Headless;

using testing::CrLfLines;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

ApplicationRecord NewMember() {
  ApplicationRecord r;
  r.docReadReply = "Y";
  r.requirementsReply = "Y";
  r.memberReply = "N";
  r.formFileName = "APPLY.FRM";
  r.applyingReply = "Y";
  r.vendorReply = "N";
  r.northAmericaReply = "Y";
  r.sysopName = "Alice Smith";
  r.streetAddress = "12 Main St";
  r.city = "Springfield";
  r.stateProvince = "IL";
  r.postalCode = "62701";
  r.homePhone = "217-555-0100";
  r.workPhone = "217-555-0199";
  r.personalConfirmReply = "Y";
  r.trademarkReply = "N";
  r.thePrefixReply = "Y";
  r.bbsName = "Lighthouse";
  r.bbsCity = "Springfield";
  r.bbsState = "IL";
  r.bbsPhone = "217-555-0123";
  r.nodeCount = "2";
  r.softwareChoice = 1;
  r.softwareName = "PCBoard";
  r.operationChoice = 3;
  r.operationLength = "1 to 2 years";
  r.hstReply = "Y";
  r.hayesUltraReply = "N";
  r.hayesVSeriesReply = "N";
  r.other9600Reply = "N";
  r.supports9600 = "Y";
  r.baud300Reply = "Y";
  r.baud1200Reply = "Y";
  r.baud2400Reply = "Y";
  r.v32Reply = "Y";
  r.v32bisReply = "N";
  r.errorCorrectionReply = "Y";
  r.compressionReply = "Y";
  r.bbsConfirmReply = "Y";
  r.description = "A friendly board for echomail fans.";
  return r;
}

ApplicationRecord MemberUpdate() {
  ApplicationRecord r;
  r.docReadReply = "Y";
  r.requirementsReply = "Y";
  r.memberReply = "Y";
  r.formFileName = "UPDATE.FRM";
  r.northAmericaReply = "N";
  r.sysopName = "Bob Jones";
  r.coSysopName = "Carol Jones";
  r.streetAddress = "4 Elm Rd";
  r.city = "Leeds";
  r.stateProvince = "West Yorkshire";
  r.postalCode = "LS1 4AP";
  r.homePhone = "0113 496 0000";
  r.workPhone = "0113 496 0001";
  r.trademarkReply = "Y";
  r.bbsName = "BobNet";
  r.bbsCity = "Leeds";
  r.bbsState = "West Yorkshire";
  r.bbsPhone = "0113 496 0002";
  r.nodeCount = "1";
  r.softwareName = "Wildcat!";
  r.operationLength = "More than 5 years";
  r.hstReply = "N";
  r.hayesUltraReply = "N";
  r.hayesVSeriesReply = "N";
  r.other9600Reply = "N";
  r.supports9600 = "N";
  r.baud300Reply = "Y";
  r.baud1200Reply = "Y";
  r.baud2400Reply = "Y";
  r.errorCorrectionReply = "N";
  r.compressionReply = "N";
  r.hubName = "Zorva Hub 7";
  return r;
}

ApplicationRecord Vendor() {
  ApplicationRecord r;
  r.memberReply = "N";
  r.formFileName = "APPLY.FRM";
  r.applyingReply = "Y";
  r.vendorReply = "Y";
  r.vendorProduct = "SuperMail 3.0";
  r.sysopName = "Dana Lee";
  r.streetAddress = "1 Infinite Loop";
  r.city = "Cupertino";
  r.stateProvince = "CA";
  r.postalCode = "95014";
  r.homePhone = "408-555-0100";
  r.workPhone = "408-555-0101";
  r.bbsName = "Mail Works";
  r.bbsCity = "Cupertino";
  r.bbsState = "CA";
  r.bbsPhone = "408-555-0102";
  r.nodeCount = "16";
  r.softwareName = "RemoteAccess";
  r.operationLength = "6 months to 1 year";
  r.hstReply = "YES";
  r.hayesUltraReply = "Y";
  r.hayesVSeriesReply = "Y";
  r.other9600Reply = "Y";
  r.supports9600 = "Y";
  r.baud300Reply = "N";
  r.baud1200Reply = "Y";
  r.baud2400Reply = "Y";
  r.v32Reply = "Y";
  r.v32bisReply = "Y";
  r.errorCorrectionReply = "Y";
  r.compressionReply = "Y";
  r.description = "Support board for the SuperMail tosser";
  return r;
}

// Writes the form inside a run, as the description section does; gives the run's exit.
RunExit WriteInRun(Headless& h, ApplicationRecord& record, FileLayer& files) {
  return h.Drive([&] { WriteApplicationForm(record, h.run, files); });
}

std::vector<std::string> ScreenRows(const ScreenModel& screen) {
  std::vector<std::string> rows;
  for (int r = 0; r < screen.Height(); ++r) rows.push_back(screen.Row(r));
  return rows;
}

std::string Trimmed(const std::string& row) { return row.substr(0, row.find_last_not_of(' ') + 1); }

// How often the report of `message` stands on the screen, each time right below `above` (an empty
// row when the cursor stood at the start of a line). A report wider than the screen wraps.
int Reports(const std::vector<std::string>& rows, const std::string& message, const std::string& above = "") {
  const std::regex report(message +
                          " in line No line number in module GRELM    at address [0-9A-F]{4}:[0-9A-F]{4}");
  int found = 0;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (Trimmed(rows[r - 1]) != above || rows[r].rfind(message + " in ", 0) != 0) continue;
    std::string text = rows[r];
    if (r + 1 < rows.size()) text += rows[r + 1];
    if (std::regex_match(Trimmed(text), report)) ++found;
  }
  return found;
}

bool Shows(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (Trimmed(row) == text) return true;
  }
  return false;
}

std::string Golden(const char* name) { return ReadBytes(std::string(GRELM_TEST_DATA) + "/forms/" + name); }

std::string Joined(const std::vector<std::string>& lines, std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) bytes += lines[i] + "\r\n";
  return bytes;
}

bool ScreenIsBlank(const Headless& h) {
  for (const std::string& row : ScreenRows(h.screen)) {
    if (!Trimmed(row).empty()) return false;
  }
  return true;
}

// True when nothing holds the file's lock any more, i.e. the form was closed.
bool Unlocked(const char* name) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return free;
}

TEST(FormWriter, WritesTheWholeFormForEachKindOfApplication) {
  struct Case {
    const char* golden;
    ApplicationRecord (*record)();
    std::size_t lines;
  };
  const Case cases[] = {
      {"new_member.FRM", NewMember, 36},
      {"member_update.FRM", MemberUpdate, 37},
      {"vendor.FRM", Vendor, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    ScratchDir dir;
    ApplicationRecord record = c.record();
    // An earlier, longer form of that name: none of it may remain.
    WriteBytes(record.formFileName.c_str(), std::string(4000, 'x') + "\r\n");
    Headless h;
    FileLayer files;
    EXPECT_EQ(WriteInRun(h, record, files).status, 0);
    const std::string written = ReadBytes(record.formFileName);
    EXPECT_EQ(written, Golden(c.golden));
    EXPECT_EQ(CrLfLines(written).size(), c.lines);
    EXPECT_TRUE(ScreenIsBlank(h));
  }
}

TEST(FormWriter, WritesEveryFieldExactlyAsStored) {
  using Change = std::function<void(ApplicationRecord&)>;
  struct Case {
    const char* what;
    Change change;
    std::vector<std::pair<std::size_t, std::string>> lines;  // line number (from 1) and its text
    std::size_t count = 36;
  };
  const std::string highBytes = "J\x9Argen M\x81ller \x80\xA0\xFF";
  const std::string longName = "A\tB" + std::string(252, 'n');
  const Case cases[] = {
      {"trademarked on the only pass",
       [](auto& r) { r.trademarkReply = "Y", r.thePrefixReply = ""; },
       {{16, "tm"}}},
      {"The from an earlier pass outlives a later trademark",
       [](auto& r) { r.trademarkReply = "Y", r.thePrefixReply = "Y"; },
       {{16, "The"}}},
      {"neither prefix", [](auto& r) { r.trademarkReply = "N", r.thePrefixReply = "N"; }, {{16, " "}}},
      {"a prefix reply that is not exactly Y",
       [](auto& r) { r.trademarkReply = "", r.thePrefixReply = "YES"; },
       {{16, " "}}},
      {"no co-sysop", [](auto& r) { r.coSysopName = ""; }, {{9, ""}}},
      {"a reply typed as yes", [](auto& r) { r.hstReply = "YES"; }, {{24, "HST: YES"}}},
      {"an empty reply and a blank one",
       [](auto& r) { r.hayesUltraReply = "", r.compressionReply = " "; },
       {{25, "HU: "}, {35, "DC:  "}}},
      {"V.32 questions never asked",
       [](auto& r) { r.supports9600 = "N", r.v32Reply = "", r.v32bisReply = ""; },
       {{31, "9600: N"}, {32, "V.32: "}, {33, "V.32B: "}}},
      {"V.32 answers of an earlier pass after a later N",
       [](auto& r) { r.supports9600 = "N", r.v32Reply = "Y", r.v32bisReply = "N"; },
       {{31, "9600: N"}, {32, "V.32: Y"}, {33, "V.32B: N"}}},
      {"bytes beyond ASCII",
       [&](auto& r) { r.sysopName = highBytes, r.hubName = highBytes; },
       {{8, highBytes}}},
      {"a tab and 255 characters, neither expanded nor wrapped",
       [&](auto& r) { r.bbsName = longName; },
       {{17, longName}}},
      {"node count as typed", [](auto& r) { r.nodeCount = " 02 "; }, {{21, " 02 "}}},
      {"member update with an empty hub name",
       [](auto& r) { r.memberReply = "Y", r.formFileName = "UPDATE.FRM", r.hubName = ""; },
       {{7, "Member Update Application"}, {37, ""}},
       37},
      {"vendor",
       [&](auto& r) { r.vendorReply = "Y", r.vendorProduct = highBytes; },
       {{7, "Vendor Application"}, {37, highBytes}},
       37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ApplicationRecord record = NewMember();
    c.change(record);
    Headless h;
    FileLayer files;
    ASSERT_EQ(WriteInRun(h, record, files).status, 0);
    const std::vector<std::string> lines = CrLfLines(ReadBytes(record.formFileName));
    ASSERT_EQ(lines.size(), c.count);
    for (const auto& [number, text] : c.lines) EXPECT_EQ(lines[number - 1], text) << "line " << number;
  }
}

TEST(FormWriter, CutsTheDescriptionTo55CharactersAndKeepsTheCutInTheRecord) {
  std::string text;
  for (int i = 0; i < 255; ++i) text += static_cast<char>('0' + i % 10);
  for (std::size_t length : {0, 54, 55, 56, 255}) {
    SCOPED_TRACE(length);
    ScratchDir dir;
    ApplicationRecord record = NewMember();
    record.description = text.substr(0, length);
    Headless h;
    FileLayer files;
    ASSERT_EQ(WriteInRun(h, record, files).status, 0);
    const std::string kept = text.substr(0, std::min<std::size_t>(length, 55));
    EXPECT_EQ(CrLfLines(ReadBytes("APPLY.FRM")).at(35), kept);
    EXPECT_EQ(record.description, kept);
  }
}

TEST(FormWriter, WritesIntoAFifoWithAReaderAndIntoACharacterDevice) {
  {
    ScratchDir dir;
    ASSERT_EQ(mkfifo("APPLY.FRM", 0666), 0);
    const int reader = open("APPLY.FRM", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ApplicationRecord record = NewMember();
    Headless h;
    FileLayer files;
    EXPECT_EQ(WriteInRun(h, record, files).status, 0);
    std::string received(4096, '\0');
    const ssize_t got = read(reader, received.data(), received.size());
    close(reader);
    ASSERT_GE(got, 0);
    received.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(received, Golden("new_member.FRM"));
  }
  {
    ScratchDir dir;
    ASSERT_EQ(symlink("/dev/null", "APPLY.FRM"), 0);
    ApplicationRecord record = NewMember();
    Headless h;
    FileLayer files;
    EXPECT_EQ(WriteInRun(h, record, files).status, 0);
  }
}

// What a case run in a child process saw.
struct ChildReport {
  std::string skip;  // why the case cannot be set up on this machine
  int status = -1;
  std::string disk;  // what is wrong with what was left on disk; empty when all is as expected
  std::vector<std::string> screen;
};

// Runs `body` in a child process, so that its directory, limits and mounts stay there.
ChildReport InChild(const std::function<ChildReport()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return {"pipe failed", -1, "", {}};
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    alarm(20);  // a hang is a failure, not a stuck test run
    ChildReport report = body();
    std::string bytes = report.skip + '\0' + std::to_string(report.status) + '\0' + report.disk + '\0';
    for (const std::string& row : report.screen) bytes += row + '\0';
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(channel[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(channel[1]);
  std::string bytes;
  char chunk[4096];
  for (ssize_t n; (n = read(channel[0], chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(n));
  close(channel[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  std::vector<std::string> fields;
  for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(bytes.substr(start, end - start));
  }
  if (fields.size() < 3) {
    return {"", -1, "the child ended without a report (wait status " + std::to_string(wstatus) + ")", {}};
  }
  return {fields[0], std::stoi(fields[1]), fields[2], {fields.begin() + 3, fields.end()}};
}

ChildReport WriteInThisProcess(ApplicationRecord record, const std::function<std::string()>& check,
                               FileLayer&& files = FileLayer()) {
  Headless h;
  const RunExit exit = WriteInRun(h, record, files);
  return {"", exit.status, check(), ScreenRows(h.screen)};
}

void ExpectFailureReport(const ChildReport& report, int code, const std::string& message) {
  EXPECT_EQ(report.status, code);
  EXPECT_EQ(Reports(report.screen, message), 1) << ::testing::PrintToString(report.screen);
  EXPECT_TRUE(Shows(report.screen, "Hit any key to return to system"));
  EXPECT_EQ(report.disk, "");
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A private mount namespace with a tmpfs at `dir`; an empty result, or why it cannot be had.
std::string MountTmpfs(const char* dir, const char* options) {
  if (unshare(CLONE_NEWNS) != 0) return Errno("unshare(CLONE_NEWNS)");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Errno("making / private");
  if (mkdir(dir, 0755) != 0) return Errno("mkdir");
  if (mount("tmpfs", dir, "tmpfs", 0, options) != 0) return Errno("mounting a tmpfs");
  return "";
}

// Every file descriptor taken while the form file is being opened, and given back afterwards, so
// that the rest of the run (and a sanitizer's own checks) still has some.
class NoFreeDescriptorLayer : public FileLayer {
 public:
  SysResult Open(const char* name, int flags, mode_t mode) override {
    std::vector<int> taken{open("/", O_RDONLY | O_CLOEXEC)};
    for (int fd; (fd = dup(taken.front())) >= 0;) taken.push_back(fd);
    const SysResult result = FileLayer::Open(name, flags, mode);
    for (int fd : taken) close(fd);
    return result;
  }
};

const std::string kOldForm = "an earlier form\r\n";

std::string OldFormKept() { return ReadBytes("APPLY.FRM") == kOldForm ? "" : "the earlier form was changed"; }

// Writes the earlier form and has a process of its own hold an fcntl lock on it until this one
// ends; an empty result, or why that cannot be had.
std::string HoldRecordLockElsewhere(const char* name) {
  WriteBytes(name, kOldForm);
  // Kept to the end of the run: the lock must outlive the case's set-up.
  static std::vector<std::unique_ptr<testing::LockHolder>> holders;
  holders.push_back(std::make_unique<testing::LockHolder>(name, F_WRLCK, false));
  if (!holders.back()->Started()) return Errno("starting the holder");
  return holders.back()->Locked() ? "" : "the holder could not lock the file";
}

TEST(FormWriter, FileSystemFailuresEndTheRunWithTheirReport) {
  struct Case {
    const char* what;
    std::function<std::string()> setUp;  // an empty result, or why the case cannot be set up
    int code;
    const char* message;
    std::function<std::string()> check;  // what is wrong on disk afterwards
    bool crowded = false;                // no file descriptor free when the form is opened
  };
  const Case cases[] = {
      {"a directory of that name", [] { return mkdir("APPLY.FRM", 0755) == 0 ? "" : Errno("mkdir"); }, 75,
       "Path/File access error",
       [] { return std::filesystem::is_empty("APPLY.FRM") ? "" : "the directory was written to"; }},
      {"a read-only file of that name, even for root",
       [] {
         WriteBytes("APPLY.FRM", kOldForm);
         return chmod("APPLY.FRM", 0444) == 0 ? "" : Errno("chmod");
       },
       75, "Path/File access error",
       [] {
         struct stat s {};
         stat("APPLY.FRM", &s);
         return (s.st_mode & 0777) == 0444 ? OldFormKept() : "the mode was changed";
       }},
      {"the current directory deleted",
       [] {
         if (mkdir("gone", 0755) != 0 || chdir("gone") != 0) return Errno("mkdir/chdir");
         return rmdir("../gone") == 0 ? "" : Errno("rmdir");
       },
       76, "Path not found", [] { return std::string(); }},
      {"no free file descriptor",
       [] {
         const rlimit few{32, 32};
         return setrlimit(RLIMIT_NOFILE, &few) == 0 ? "" : Errno("setrlimit");
       },
       67, "Too many files", [] { return std::filesystem::exists("APPLY.FRM") ? "a file was created" : ""; },
       true},
      {"a FIFO without a reader", [] { return mkfifo("APPLY.FRM", 0666) == 0 ? "" : Errno("mkfifo"); }, 68,
       "Device unavailable",
       [] {
         struct stat s {};
         return stat("APPLY.FRM", &s) == 0 && S_ISFIFO(s.st_mode) ? "" : "the FIFO is gone";
       }},
      {"the file locked through another open file description",
       [] {
         WriteBytes("APPLY.FRM", kOldForm);
         const int holder = open("APPLY.FRM", O_RDONLY);  // stays open, with its lock, to the end
         return holder >= 0 && flock(holder, LOCK_EX | LOCK_NB) == 0 ? "" : Errno("flock");
       },
       70, "Permission denied", [] { return OldFormKept(); }},
      {"a record lock held by another process", [] { return HoldRecordLockElsewhere("APPLY.FRM"); }, 70,
       "Permission denied", [] { return OldFormKept(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const ChildReport report = InChild([&]() -> ChildReport {
      if (std::string why = c.setUp(); !why.empty()) return {"cannot set up: " + why, -1, "", {}};
      if (c.crowded) return WriteInThisProcess(NewMember(), c.check, NoFreeDescriptorLayer());
      return WriteInThisProcess(NewMember(), c.check);
    });
    ASSERT_EQ(report.skip, "");
    ExpectFailureReport(report, c.code, c.message);
  }
}

TEST(FormWriter, AFullDiskEndsTheRunAndKeepsWhatWasWritten) {
  ScratchDir dir;
  // Fields long enough that the form outgrows the one page the small disk has left.
  ApplicationRecord record = NewMember();
  for (std::string* field : {&record.sysopName, &record.coSysopName, &record.streetAddress, &record.city,
                             &record.stateProvince, &record.postalCode, &record.homePhone, &record.workPhone,
                             &record.bbsName, &record.bbsCity, &record.bbsState, &record.bbsPhone,
                             &record.nodeCount, &record.softwareName, &record.operationLength}) {
    *field = std::string(250, 'f');
  }
  {
    ApplicationRecord reference = record;
    reference.formFileName = "REFERENCE.FRM";
    Headless h;
    FileLayer files;
    ASSERT_EQ(WriteInRun(h, reference, files).status, 0);
  }
  const std::string whole = ReadBytes("REFERENCE.FRM");
  ASSERT_GT(whole.size(), 4096u);
  const ChildReport report = InChild([&]() -> ChildReport {
    if (std::string why = MountTmpfs("disk", "size=8k"); !why.empty()) return {why, -1, "", {}};
    if (chdir("disk") != 0) return {Errno("chdir"), -1, "", {}};
    WriteBytes("filler", std::string(4096, 'z'));
    return WriteInThisProcess(record, [&] {
      const std::string left = ReadBytes("APPLY.FRM");
      if (left.empty() || left.size() >= whole.size())
        return "left " + std::to_string(left.size()) + " bytes";
      return whole.compare(0, left.size(), left) == 0 ? "" : std::string("not the start of the form");
    });
  });
  if (!report.skip.empty()) GTEST_SKIP() << "no small tmpfs here: " << report.skip;
  ExpectFailureReport(report, 61, "Disk full");
}

TEST(FormWriter, AReadOnlyMountEndsTheRunWithPermissionDenied) {
  for (const char* name : {"APPLY.FRM", "UPDATE.FRM"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const ChildReport report = InChild([&]() -> ChildReport {
      if (std::string why = MountTmpfs("ro", "size=64k"); !why.empty()) return {why, -1, "", {}};
      WriteBytes("ro/APPLY.FRM", kOldForm);  // UPDATE.FRM stays missing: the creation is refused
      if (mount(nullptr, "ro", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return {Errno("remount"), -1, "", {}};
      if (chdir("ro") != 0) return {Errno("chdir"), -1, "", {}};
      ApplicationRecord record = NewMember();
      record.formFileName = name;
      return WriteInThisProcess(record, [] { return OldFormKept(); });
    });
    if (!report.skip.empty()) GTEST_SKIP() << "no read-only mount here: " << report.skip;
    ExpectFailureReport(report, 70, "Permission denied");
  }
}

TEST(FormWriter, FaultsTheMachineCannotMakeEndTheRunWithTheirReport) {
  struct Case {
    FileCall call;
    int error;
    int from;
    int code;
    const char* message;
    int linesLeft;  // -1: no file at all
  };
  const Case cases[] = {
      {FileCall::Open, EIO, 1, 57, "Device I/O error", -1},
      {FileCall::Open, ENOMEM, 1, 7, "Out of memory", -1},
#ifdef ENOMEDIUM
      {FileCall::Open, ENOMEDIUM, 1, 71, "Disk not ready", -1},
      {FileCall::Open, EMEDIUMTYPE, 1, 72, "Disk-media error", -1},
#endif
      {FileCall::Write, EDQUOT, 3, 61, "Disk full", 2},
      {FileCall::Write, EIO, 8, 57, "Device I/O error", 7},
      {FileCall::Fsync, ENOSPC, 1, 61, "Disk full", 36},
      {FileCall::Close, EIO, 1, 57, "Device I/O error", 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(c.call) << ", errno " << c.error);
    ScratchDir dir;
    ApplicationRecord record = NewMember();
    Headless h;
    FileLayer real;
    FaultyFileLayer files(real);
    files.Fail(c.call, c.error, c.from);
    const RunExit exit = WriteInRun(h, record, files);
    const std::vector<std::string> screen = ScreenRows(h.screen);
    // Once: the failing operation closed the file, so the run's end has nothing left to close.
    ExpectFailureReport({"", exit.status, "", screen}, c.code, c.message);
    EXPECT_FALSE(Shows(screen, "*Break*"));
    if (c.linesLeft < 0) {
      EXPECT_FALSE(std::filesystem::exists("APPLY.FRM"));
    } else {
      EXPECT_EQ(ReadBytes("APPLY.FRM"), Joined(CrLfLines(Golden("new_member.FRM")), c.linesLeft));
    }
  }
}

// A report's location tells which line's write failed: no two lines share one.
TEST(FormWriter, AFailedWriteNamesItsOwnLineInTheReport) {
  const std::regex address("at address ([0-9A-F]{4}:[0-9A-F]{4})");
  std::set<std::string> seen;
  for (int line = 1; line <= 36; ++line) {
    SCOPED_TRACE(::testing::Message() << "line " << line);
    ScratchDir dir;
    ApplicationRecord record = NewMember();
    Headless h;
    FileLayer real;
    FaultyFileLayer files(real);
    files.Fail(FileCall::Write, EIO, line);
    WriteInRun(h, record, files);
    std::string text;
    for (const std::string& row : ScreenRows(h.screen)) text += Trimmed(row);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, address));
    EXPECT_TRUE(seen.insert(found[1]).second) << found[1];
  }
}

// A disk that fills up after `room` bytes: the write that reaches that far stores what fits, and
// the next one fails.
struct FillsUp : FileLayer {
  std::size_t room = 0;
  SysResult Write(int fd, const void* bytes, std::size_t count) override {
    if (room == 0) return {-1, ENOSPC};
    const SysResult r = FileLayer::Write(fd, bytes, std::min(count, room));
    if (!r.Failed()) room -= static_cast<std::size_t>(r.value);
    return r;
  }
};

// Two lines go out in one write: a write cut short in either still names, in its report, the line
// whose first byte was not stored, as a write of that line alone did.
TEST(FormWriter, AWriteCutShortNamesTheLineItReached) {
  const std::vector<std::string> lines = CrLfLines(Golden("new_member.FRM"));
  struct Case {
    unsigned line;     // the line that does not fit
    std::size_t into;  // the bytes of it that still fit
  };
  const Case cases[] = {{1, 0}, {1, 3}, {2, 0}, {2, 5}, {3, 1}, {8, 4}, {35, 0}, {36, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "line " << c.line << ", " << c.into << " bytes of it");
    ScratchDir dir;
    ApplicationRecord record = NewMember();
    Headless h;
    FillsUp files;
    files.room = Joined(lines, c.line - 1).size() + c.into;
    const std::size_t room = files.room;
    EXPECT_EQ(WriteInRun(h, record, files).status, 61);
    EXPECT_EQ(ReadBytes("APPLY.FRM"), Golden("new_member.FRM").substr(0, room));
    char address[10];
    FormatWhere(Where("form_layout.h", c.line), address);
    std::string text;
    for (const std::string& row : ScreenRows(h.screen)) text += Trimmed(row);
    EXPECT_NE(text.find(std::string("at address ") + address), std::string::npos) << text;
  }
}

TEST(FormWriter, TwoLinesGoOutInOneWrite) {
  struct Counting : FileLayer {
    int writes = 0;
    SysResult Write(int fd, const void* bytes, std::size_t count) override {
      ++writes;
      return FileLayer::Write(fd, bytes, count);
    }
  };
  for (bool vendor : {false, true}) {
    SCOPED_TRACE(vendor ? "a vendor's 37 lines" : "a new member's 36 lines");
    ScratchDir dir;
    ApplicationRecord record = vendor ? Vendor() : NewMember();
    Headless h;
    Counting files;
    EXPECT_EQ(WriteInRun(h, record, files).status, 0);
    EXPECT_EQ(files.writes, vendor ? 19 : 18);  // the odd line goes out at the close
    EXPECT_EQ(CrLfLines(ReadBytes("APPLY.FRM")).size(), vendor ? 37u : 36u);
  }
}

TEST(FormWriter, BreakTakesEffectBetweenTwoLinesAndLeavesWholeLines) {
  struct Case {
    const char* what;
    FileCall call;  // the call during which the BREAK chord is struck
    int number;
    // What the file holds afterwards (-1: no file): the lines up to the end of the write during
    // which it came, two lines a write.
    int lines;
  };
  const Case cases[] = {
      {"before the writer starts", FileCall::Open, 0, -1},
      {"during the open", FileCall::Open, 1, 0},
      {"during line 1, written with line 2", FileCall::Write, 1, 2},
      {"during the last header line", FileCall::Write, 6, 6},
      {"during line 34, before the cut", FileCall::Write, 34, 34},
      {"during line 35, after the cut", FileCall::Write, 35, 36},
      {"during the last line, before the close", FileCall::Write, 36, 36},
  };
  const std::string description(60, 'd');
  std::vector<std::string> expected = CrLfLines(Golden("new_member.FRM"));
  expected[35] = description.substr(0, 55);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ApplicationRecord record = NewMember();
    record.description = description;
    Headless h;
    FileLayer real;
    FaultyFileLayer files(real);
    h.platform.breakRequested = c.number == 0;
    files.before = [&](FileCall call, int number) {
      if (call == c.call && number == c.number) h.platform.breakRequested = true;
    };
    EXPECT_EQ(WriteInRun(h, record, files).status, 0);
    EXPECT_EQ(h.Row(0), "*Break*");
    EXPECT_TRUE(Shows(ScreenRows(h.screen), "Hit any key to return to system"));
    if (c.lines < 0) {
      EXPECT_FALSE(std::filesystem::exists("APPLY.FRM"));
      continue;
    }
    EXPECT_EQ(ReadBytes("APPLY.FRM"), Joined(expected, static_cast<std::size_t>(c.lines)));
    EXPECT_TRUE(Unlocked("APPLY.FRM"));
    // Lines 35 and 36 go out in one write, after the cut.
    EXPECT_EQ(record.description.size(), c.number < 35 ? 60u : 55u);
  }
}

TEST(FormWriter, AFullDiskFoundWhileBreakClosesTheFormIsReportedAfterBreak) {
  ScratchDir dir;
  ApplicationRecord record = NewMember();
  Headless h;
  FileLayer real;
  FaultyFileLayer files(real);
  files.before = [&](FileCall call, int number) {
    if (call == FileCall::Write && number == 6) h.platform.breakRequested = true;
  };
  files.Fail(FileCall::Fsync, ENOSPC);
  EXPECT_EQ(WriteInRun(h, record, files).status, 61);
  const std::vector<std::string> screen = ScreenRows(h.screen);
  EXPECT_EQ(h.Row(0), "*Break*");
  EXPECT_EQ(Reports(screen, "Disk full", "*Break*"), 1) << ::testing::PrintToString(screen);
  EXPECT_EQ(h.platform.closingKeys, 1);
  EXPECT_EQ(ReadBytes("APPLY.FRM"), Joined(CrLfLines(Golden("new_member.FRM")), 6));
}

// A door's run: whatever ends the run while the form is written waits until the form is whole and
// synced, and acts at the next step.
TEST(FormWriter, InADoorEveryEndWaitsForTheWholeForm) {
  struct Case {
    const char* what;
    FileCall call;  // the call during which the end comes
    int number;
    RunExit::End end;
    int signal;
  };
  const Case cases[] = {
      {"BREAK during the open", FileCall::Open, 1, RunExit::End::Break, 0},
      {"BREAK during line 5", FileCall::Write, 5, RunExit::End::Break, 0},
      {"SIGTERM during line 5", FileCall::Write, 5, RunExit::End::Signal, SIGTERM},
      {"a hang-up during the form's sync", FileCall::Fsync, 1, RunExit::End::Signal, SIGHUP},
      {"the caller's time during the directory's sync", FileCall::Fsync, 2, RunExit::End::Timeout, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ApplicationRecord record = NewMember();
    Headless h;
    h.run.HoldEndsWhileTheFormIsWritten();
    FileLayer real;
    FaultyFileLayer files(real);
    files.before = [&](FileCall call, int number) {
      if (call != c.call || number != c.number) return;
      if (c.end == RunExit::End::Break) h.platform.breakRequested = true;
      if (c.end == RunExit::End::Timeout) h.platform.timeUp = true;
      if (c.signal != 0) h.platform.termination = c.signal;
      if (c.signal == SIGHUP) h.platform.gone = true;
    };
    bool after = false;
    const RunExit exit = h.Drive([&] {
      WriteApplicationForm(record, h.run, files);
      h.console.ShowLine("after the form");
      after = true;
    });
    EXPECT_EQ(exit.end, c.end);
    EXPECT_EQ(exit.signal, c.signal);
    EXPECT_FALSE(exit.cutFiles);
    EXPECT_FALSE(after);
    EXPECT_EQ(ReadBytes("APPLY.FRM"), Golden("new_member.FRM"));
    EXPECT_TRUE(Unlocked("APPLY.FRM"));
  }
}

}  // namespace
}  // namespace grelm
