// The door on Windows: the drop file's handle checked and taken as the caller's connection (an
// inherited telnet socket, a serial line's COM handle, or the redirected standard handles of
// --stdio) with the connection's
// stage (door/connection.h) between it and the keys, the caller's time kept, and the BBS's log
// line written at the end without waiting for the log's reader.
#include <aclapi.h>
#include <windows.h>
#include <winsock2.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "door/call_forms.h"
#include "door/call_log.h"
#include "door/caller_charset.h"
#include "door/caller_terminal.h"
#include "door/caller_time.h"
#include "door/connection.h"
#include "door/door_program.h"
#include "door/drop_file.h"
#include "door/options.h"
#include "platform/windows/link_terminal.h"
#include "platform/windows/serial_line.h"
#include "platform/windows/windows_console.h"

namespace grelm::door {
namespace {

using Clock = std::chrono::steady_clock;

std::wstring Widened(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 1u, L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
  wide.resize(wide.size() - 1);
  return wide;
}

std::string SystemMessage(DWORD error) {
  char text[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                 0, text, sizeof text, nullptr);
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "error " + std::to_string(error);
  return message;
}

// A write that may block (a pipe nobody drains) runs on a thread of its own and is waited for a
// moment only: a log the BBS does not read must not hold the node. A line not written by then is
// dropped; the process's end takes the thread with it.
struct PendingWrite {
  HANDLE handle;
  std::string line;
};

DWORD WINAPI WriteLine(void* argument) {
  auto* write = static_cast<PendingWrite*>(argument);
  DWORD written = 0;
  WriteFile(write->handle, write->line.data(), static_cast<DWORD>(write->line.size()), &written, nullptr);
  return 0;
}

void WriteWithoutBlocking(HANDLE handle, const std::string& line) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    DWORD written = 0;
    WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return;
  }
  // Left to the thread if it never finishes: it may still be writing after this returns.
  auto* write = new PendingWrite{handle, line};
  HANDLE thread = CreateThread(nullptr, 0, WriteLine, write, 0, nullptr);
  if (!thread) {
    delete write;
    return;
  }
  if (WaitForSingleObject(thread, 200) == WAIT_OBJECT_0) delete write;
  CloseHandle(thread);
}

// The process's user, for the owner of --log's file.
bool OwnedByThisUser(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool mine = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    BYTE buffer[256];
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
      mine = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != FALSE;
    }
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return mine;
}

// The BBS's log: standard error, unless that is the caller's connection, and the file of --log.
class BbsLog {
 public:
  void Connection(HANDLE caller) { toStandardError_ = GetStdHandle(STD_ERROR_HANDLE) != caller; }

  // Opens --log's FILE for appending, never through a reparse point; returns why it cannot be
  // used, or empty.
  std::string Open(const std::string& path) {
    HANDLE file = CreateFileW(Widened(path).c_str(), FILE_APPEND_DATA | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SystemMessage(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    std::string fault;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      fault = "not a regular file";
    } else if (!OwnedByThisUser(file)) {
      fault = "owned by another user";
    }
    if (!fault.empty()) {
      CloseHandle(file);
      return fault;
    }
    file_ = file;
    return {};
  }

  void Say(const std::string& message) {
    const std::string line = message + "\n";
    if (toStandardError_) WriteWithoutBlocking(GetStdHandle(STD_ERROR_HANDLE), line);
    if (file_ != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
  }

 private:
  bool toStandardError_ = true;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

BbsLog bbsLog;

void SayError(const std::string& message) { bbsLog.Say(message); }

// A drop file is a few hundred bytes; anything past this is no drop file.
constexpr DWORD kMaxDropFile = 64 * 1024;

std::optional<std::string> ReadDropFile(const std::string& path, std::string& error) {
  HANDLE file = CreateFileW(Widened(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = SystemMessage(GetLastError());
    return std::nullopt;
  }
  std::string text;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    error = "not a regular file";
  } else {
    char buffer[4096];
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
        error = SystemMessage(GetLastError());
        break;
      }
      if (n == 0) break;
      text.append(buffer, n);
      if (text.size() > kMaxDropFile) {
        error = "too large for a drop file";
        break;
      }
    }
  }
  CloseHandle(file);
  if (!error.empty()) return std::nullopt;
  return text;
}

// The caller's side of the connection as the platform sees it: the connection's stage, whose
// answers the platform holds with the output, and the caller's time.
class CallerLink : public windows::LinkFilter {
 public:
  CallerLink(bool telnet, bool learnCharset, CallerTime time)
      : connection_(telnet, learnCharset), time_(time) {}

  std::string Opening() { return connection_.Start(); }
  // The wait before the first screen is over: true when the caller's terminal said UTF-8.
  bool DecideCharset() { return connection_.DecideCharset(); }
  CallerTime::Expiry Expired() const { return time_.Expired(); }
  std::chrono::seconds Idle() const { return time_.Idle(); }

  void Filter(const unsigned char* bytes, std::size_t count, windows::LinkBytes& out) override {
    received_ = {};
    connection_.Receive(bytes, count, received_);
    out.data.swap(received_.data);
    out.enterEnds.swap(received_.enterEnds);
    out.answers.swap(received_.reply);
    out.breakRequested = received_.breakRequested;
    out.resized = received_.resized;
    out.width = received_.width;
    out.height = received_.height;
  }
  void Encode(std::string_view bytes, std::string& out) override { connection_.Send(bytes, out); }
  bool SizeSettled() const override { return connection_.SizeSettled() && connection_.CharsetSettled(); }
  bool Holding() const override { return connection_.Holding(); }
  void Release(windows::LinkBytes& out) override {
    received_ = {};
    connection_.Release(received_);
    out.data.swap(received_.data);
  }
  std::optional<Clock::time_point> KeyDeadline() const override {
    if (time_.Expired() != CallerTime::Expiry::None) return Clock::now();
    return time_.Deadline();
  }
  bool CheckTime() override { return time_.Check(Clock::now()) != CallerTime::Expiry::None; }
  bool TimeUp() const override { return time_.Expired() != CallerTime::Expiry::None; }
  void KeyTaken() override { time_.KeyArrived(Clock::now()); }
  void ClosingPromptShown() override { time_.ClosingPromptShown(Clock::now()); }

 private:
  Connection connection_;
  Connection::Received received_;
  CallerTime time_;
};

LocalTime LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

// What the caller's terminal told of its character set, once the first screen's wait is over.
std::function<void(OutputSink&, TerminalProfile&)> LearntCharset(CallerLink& link) {
  return [&link](OutputSink& output, TerminalProfile& profile) {
    // What the question wrote is erased before anything else is drawn.
    output.Write(CharsetProbe::kErase);
    if (link.DecideCharset()) ShowUtf8(profile);
  };
}

class WindowsDoor : public DoorProgram {
 public:
  WindowsDoor(windows::LinkSetup setup, std::unique_ptr<CallerLink> link, bool learnCharset, FileLayer& files,
              const DoorOptions& options, long node)
      : link_(std::move(link)), forms_(files, options.formsDir, node, LocalNow) {
    setup.filter = link_.get();
    // The telnet requests and the character set's question go out before the first screen.
    setup.opening = link_->Opening();
    if (learnCharset) setup.learnt = LearntCharset(*link_);
    platform_ = windows::MakeLinkProgram(setup);
  }

  ProgramPlatform& Platform() override { return *platform_; }
  FileLayer& Forms() override { return forms_; }
  std::string Receipt() const override { return forms_.Receipt(); }

  int Finish(const RunExit& exit) override {
    // A form that is not whole is no form: nothing of it stays for the office to find.
    if (!Written(exit)) forms_.Discard();
    SayError(LogLine(exit));
    // The status a POSIX shell shows for the signal: 129 for the caller's hang-up.
    return platform_->ExitStatus(exit);
  }

 private:
  bool Written(const RunExit& exit) const { return forms_.FormClosed() && !exit.cutFiles; }

  std::string LogLine(const RunExit& exit) const {
    return CallLogLine(exit, forms_, link_->Expired(), link_->Idle(), kHangUpSignal);
  }

  std::unique_ptr<CallerLink> link_;
  CallFormLayer forms_;
  std::unique_ptr<ProgramPlatform> platform_;
};

// The caller's time for the keys read from the console.
class ConsoleTime : public KeyClock {
 public:
  explicit ConsoleTime(CallerTime time) : time_(time) {}
  CallerTime::Expiry Expired() const { return time_.Expired(); }
  std::chrono::seconds Idle() const { return time_.Idle(); }

  std::optional<Clock::time_point> KeyDeadline() const override {
    if (time_.Expired() != CallerTime::Expiry::None) return Clock::now();
    return time_.Deadline();
  }
  bool CheckTime() override { return time_.Check(Clock::now()) != CallerTime::Expiry::None; }
  bool TimeUp() const override { return time_.Expired() != CallerTime::Expiry::None; }
  void KeyTaken() override { time_.KeyArrived(Clock::now()); }
  void ClosingPromptShown() override { time_.ClosingPromptShown(Clock::now()); }

 private:
  CallerTime time_;
};

// The local console (comm type 0): the run as without --door, its form in the call's folder,
// within the caller's time.
class LocalDoor : public DoorProgram {
 public:
  LocalDoor(FileLayer& files, const DoorOptions& options, long node, CallerTime time)
      : forms_(files, options.formsDir, node, LocalNow),
        time_(std::make_unique<ConsoleTime>(time)),
        platform_(StartConsoleProgram(time_.get())) {}
  ProgramPlatform& Platform() override { return *platform_; }
  FileLayer& Forms() override { return forms_; }
  std::string Receipt() const override { return forms_.Receipt(); }
  int Finish(const RunExit& exit) override {
    const bool written = forms_.FormClosed() && !exit.cutFiles;
    if (!written) forms_.Discard();
    SayError(CallLogLine(exit, forms_, time_->Expired(), time_->Idle(), kHangUpSignal));
    return platform_->ExitStatus(exit);
  }

 private:
  CallFormLayer forms_;
  std::unique_ptr<ConsoleTime> time_;
  std::unique_ptr<ProgramPlatform> platform_;
};

constexpr int kHangUpStatus = 128 + kHangUpSignal;

// Standard input is a console (or there is none): for comm type 0, the sysop at the console. A BBS
// that writes comm type 0 for a door whose standard handles it has made the caller's connection
// (a pipe, a socket) does not make the caller the sysop.
bool ConsoleInput() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  return in == nullptr || in == INVALID_HANDLE_VALUE || GetConsoleMode(in, &mode);
}

HANDLE AsHandle(int value) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(value)); }

// The handle of a telnet drop file, checked: empty when it is fine, `hungUp` when the caller is
// gone already.
std::string HandleFault(const DropFile& drop, bool& hungUp) {
  const std::string name = "the handle " + std::to_string(drop.handle);
  DWORD flags = 0;
  if (drop.handle <= 0 || !GetHandleInformation(AsHandle(drop.handle), &flags)) {
    return name + " is not an open handle";
  }
  const auto socket = static_cast<SOCKET>(drop.handle);
  sockaddr_storage peer{};
  int length = sizeof peer;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return {};
  const int error = WSAGetLastError();
  if (error == WSAENOTCONN || error == WSAECONNRESET) {
    hungUp = error == WSAECONNRESET;
    return hungUp ? "the caller hung up" : name + " is not a connected socket (comm type 2)";
  }
  // A socket inherited by a process of its own is a socket to Winsock on Windows; wine's Winsock
  // knows only the sockets of its own process, and reads and writes the others as files of the
  // pipe kind.
  if (error == WSAENOTSOCK && GetFileType(AsHandle(drop.handle)) == FILE_TYPE_PIPE) return {};
  return name + " is not a socket (comm type 2)";
}

// The handle of a serial drop file, checked: empty when it is an open COM handle.
std::string SerialHandleFault(const DropFile& drop) {
  if (drop.handle <= 0) return "the handle " + std::to_string(drop.handle) + " is not an open handle";
  const std::string fault = windows::SerialLineFault(AsHandle(drop.handle));
  return fault.empty() ? fault : "the handle " + std::to_string(drop.handle) + " " + fault;
}

// What a form and its call's folder need of the forms directory, checked before the caller sees
// anything and without making anything there: empty when it will do, else its name and why.
std::string FormsDirectoryFault(std::string dir) {
  if (dir.empty()) dir = ".";
  const std::string named = "\"" + dir + "\" ";
  const std::wstring wide = Widened(dir);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return named + "does not exist";
    return named + "cannot be reached: " + SystemMessage(error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return named + "is not a directory";
  // Opened for the rights a call's folder needs: the system checks them against the DACL.
  HANDLE handle = CreateFileW(wide.c_str(), FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return named + "cannot be written and searched by this user";
  DWORD volumeFlags = 0;
  const bool known =
      GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr, 0);
  CloseHandle(handle);
  if (known && (volumeFlags & FILE_READ_ONLY_VOLUME) != 0) return named + "is on a read-only file system";
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) {
    return named + "cannot be checked for room: " + SystemMessage(GetLastError());
  }
  constexpr unsigned long long kFormBytes = 4096;  // a form and its folder's entry, at least
  if (available.QuadPart < kFormBytes) return named + "has no room for a form";
  return {};
}

}  // namespace

std::unique_ptr<DoorProgram> StartDoor(const std::vector<std::string>& args, int& status) {
  status = kDoorUsageStatus;
  WSADATA wsa{};
  WSAStartup(MAKEWORD(2, 2), &wsa);
  const OptionsResult parsed = ParseDoorOptions(args);
  if (!parsed.options) {
    std::string usage = UsageLines();
    usage.pop_back();
    SayError("grelm: " + parsed.error + "\n" + usage);
    return nullptr;
  }
  const DoorOptions& options = *parsed.options;
  if (!options.logFile.empty()) {
    if (std::string fault = bbsLog.Open(options.logFile); !fault.empty()) {
      SayError("grelm: --log " + options.logFile + ": " + fault);
      return nullptr;
    }
  }
  std::string readError;
  const std::optional<std::string> text = ReadDropFile(options.dropFile, readError);
  if (!text) {
    SayError(DropFileMessage(options.dropFile, 0, "cannot be read: " + readError));
    return nullptr;
  }
  const DropFileResult dropped = ParseDropFile(*text, options.dropFile, options.stdio);
  if (!dropped.drop) {
    SayError(DropFileMessage(options.dropFile, dropped.line, dropped.fault));
    return nullptr;
  }
  DropFile drop = *dropped.drop;
  if (options.node) drop.OverrideNode(*options.node);
  if (options.stdio) drop.comm = CommType::Stdio;
  // Comm type 0 with no console to read: the BBS put the caller on the standard handles.
  if (drop.comm == CommType::Local && !ConsoleInput()) drop.comm = CommType::Stdio;
  windows::LinkSetup setup;
  switch (drop.comm) {
    case CommType::Telnet:
      setup.in = setup.out = AsHandle(drop.handle);
      break;
    case CommType::Stdio:
      setup.in = GetStdHandle(STD_INPUT_HANDLE);
      setup.out = GetStdHandle(STD_OUTPUT_HANDLE);
      break;
    case CommType::Serial:
      setup.in = setup.out = AsHandle(drop.handle);
      setup.serial = true;
      break;
    case CommType::Local:
      break;
  }
  bbsLog.Connection(setup.out);
  if (drop.comm == CommType::Telnet) {
    bool hungUp = false;
    if (std::string fault = HandleFault(drop, hungUp); hungUp) {
      status = kHangUpStatus;
      SayError("grelm: no form written (" + fault + ")");
      return nullptr;
    } else if (!fault.empty()) {
      SayError(DropFileMessage(options.dropFile, drop.handleLine, fault));
      return nullptr;
    }
  } else if (drop.comm == CommType::Serial) {
    if (std::string fault = SerialHandleFault(drop); !fault.empty()) {
      SayError(DropFileMessage(options.dropFile, drop.handleLine, fault));
      return nullptr;
    }
  } else if (drop.comm == CommType::Stdio) {
    DWORD mode = 0;
    if (setup.in == nullptr || setup.in == INVALID_HANDLE_VALUE || GetConsoleMode(setup.in, &mode)) {
      // A console's ReadFile gives whole edited lines: the caller is not on it.
      SayError("grelm: --stdio: standard input is not a connection (a console, or none)");
      return nullptr;
    }
  }
  if (std::string fault = FormsDirectoryFault(options.formsDir); !fault.empty()) {
    SayError("grelm: the forms directory " + fault);
    return nullptr;
  }
  status = 0;
  std::optional<std::chrono::seconds> left;
  if (drop.secondsLeft) left = std::chrono::seconds(*drop.secondsLeft);
  const CallerTime time(std::chrono::seconds(options.idleSeconds), left, Clock::now());
  if (drop.comm == CommType::Local)
    return std::make_unique<LocalDoor>(SystemFileLayer(), options, drop.node, time);

  const bool telnet = drop.comm == CommType::Telnet;
  // The caller sits at a BBS terminal, whatever the BBS's own console is.
  bool learnCharset = false;
  if (drop.emulation == Emulation::Ascii) {
    // Nothing but ASCII and no escape sequence goes out; the keys are read as the charset says.
    setup.dumb = true;
    setup.profile =
        CallersProfile(options.charset, ChooseOutputCharset(options.charset, drop.comm, drop.emulation));
    setup.profile.ansiBbsKeys = setup.profile.ansiBbsScreen = false;
  } else {
    // Under auto the caller's letters are taken in either set, and the output's set is learnt
    // where the BBS passes the bytes through.
    const OutputCharset output = ChooseOutputCharset(options.charset, drop.comm, drop.emulation);
    setup.profile = CallersProfile(options.charset, output);
    learnCharset = output == OutputCharset::Learn;
  }
  setup.stallLimit = std::chrono::seconds(options.idleSeconds);
  setup.lineSpeed = drop.lineRate;
  // Long enough for a telnet client's NAWS answer, short enough not to be seen without one.
  if (telnet) setup.sizeWait = std::chrono::milliseconds(250);
  // The window size and the character set are waited for together.
  if (learnCharset) setup.sizeWait = kLearnWait;
  auto link = std::make_unique<CallerLink>(telnet, learnCharset, time);
  return std::make_unique<WindowsDoor>(setup, std::move(link), learnCharset, SystemFileLayer(), options,
                                       drop.node);
}

}  // namespace grelm::door
