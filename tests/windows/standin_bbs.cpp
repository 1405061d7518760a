// A BBS stand-in for the Windows door's tests, on the loopback interface only: it listens on
// 127.0.0.1 (port 0), says its port on standard output, accepts one caller, makes the accepted
// socket inheritable, writes DOOR32.SYS (comm type 2, the socket's handle) into the current
// directory and starts the door's command line with inherited handles, as Windows BBSes do. Its
// own status is the door's.
//
//   standin_bbs [--minutes N] [--emulation N] [--comm N] [--stdio] [--small-buffers] [--after-reset]
//   -- PROGRAM [ARGUMENTS...]
//
// --stdio hands the socket over as the door's standard input and output instead (its standard
// error stays this program's). --small-buffers gives the accepted socket a send buffer of 4 KiB, so
// that a caller who reads nothing soon stops the door's output. --after-reset starts the door only
// once the caller has reset (or closed) the connection, as a caller who drops while the BBS is
// still setting the door up.
//
//   standin_bbs --line DEVICE [--minutes N] [--emulation N] [--comm N] -- PROGRAM [ARGUMENTS...]
//
// A caller on a serial line instead: DEVICE (e.g. \\.\COM5) is opened as a BBS opens its port,
// without FILE_FLAG_OVERLAPPED, set to 38400 bits/s, 8N1 and no flow control, given timeouts of
// its own and made inheritable; DOOR32.SYS says comm type 1 (unless --comm) and that handle. It
// says "line DEVICE" on standard output when the door starts, and once the door has ended
// whether the port has its timeouts back ("timeouts kept" or "timeouts changed").
#include <windows.h>
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

// A BBS's own timeouts, told apart from any a door might leave behind.
constexpr COMMTIMEOUTS kBbsTimeouts{0, 0, 0, 0, 5000};

// The serial line's part of the stand-in: the port opened and set up, the drop file's handle.
HANDLE OpenLine(const std::wstring& device) {
  HANDLE line =
      CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (line == INVALID_HANDLE_VALUE) return line;
  // A device that is no serial port (NUL) goes to the door as it is: the door must refuse it.
  DCB state{};
  state.DCBlength = sizeof state;
  if (GetCommState(line, &state)) {
    state.BaudRate = 38400;
    state.ByteSize = 8;
    state.Parity = NOPARITY;
    state.StopBits = ONESTOPBIT;
    state.fBinary = TRUE;
    state.fOutxCtsFlow = state.fOutxDsrFlow = state.fOutX = state.fInX = FALSE;
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fRtsControl = RTS_CONTROL_ENABLE;
    SetCommState(line, &state);
    COMMTIMEOUTS timeouts = kBbsTimeouts;
    SetCommTimeouts(line, &timeouts);
  }
  SetHandleInformation(line, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return line;
}

bool KeptTimeouts(HANDLE line) {
  COMMTIMEOUTS now{};
  return GetCommTimeouts(line, &now) && now.ReadIntervalTimeout == kBbsTimeouts.ReadIntervalTimeout &&
         now.ReadTotalTimeoutMultiplier == kBbsTimeouts.ReadTotalTimeoutMultiplier &&
         now.ReadTotalTimeoutConstant == kBbsTimeouts.ReadTotalTimeoutConstant &&
         now.WriteTotalTimeoutMultiplier == kBbsTimeouts.WriteTotalTimeoutMultiplier &&
         now.WriteTotalTimeoutConstant == kBbsTimeouts.WriteTotalTimeoutConstant;
}

int Fail(const char* what) {
  std::fprintf(stderr, "standin_bbs: %s failed (%lu)\n", what, GetLastError());
  return 3;
}

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"')
      out.append(slashes * 2 + 1, L'\\');
    else
      out.append(slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

int WriteDropFile(int comm, unsigned long long handle, int minutes, int emulation) {
  std::FILE* drop = std::fopen("door32.sys", "wb");
  if (!drop) return Fail("door32.sys");
  std::fprintf(drop,
               "%d\r\n%llu\r\n38400\r\nShanty BBS\r\n17\r\nMarta Kessler\r\nMarta\r\n30\r\n%d\r\n%d\r\n1\r\n",
               comm, handle, minutes, emulation);
  std::fclose(drop);
  return 0;
}

// Runs `command` as a door and waits for it; its status, or 3.
int RunDoor(std::wstring& command, STARTUPINFOW& startup) {
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return Fail("CreateProcess");
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 3;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

int RunOnLine(const std::wstring& device, std::wstring& command, int minutes, int emulation, int comm) {
  HANDLE line = OpenLine(device);
  if (line == INVALID_HANDLE_VALUE) return Fail("CreateFile of the line");
  if (WriteDropFile(comm, reinterpret_cast<unsigned long long>(line), minutes, emulation) != 0) return 3;
  std::printf("line %ls\n", device.c_str());
  std::fflush(stdout);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const int status = RunDoor(command, startup);
  std::printf("%s\n", KeptTimeouts(line) ? "timeouts kept" : "timeouts changed");
  std::fflush(stdout);
  CloseHandle(line);
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int minutes = 60;
  int emulation = 1;
  int comm = 2;
  bool stdio = false;
  bool smallBuffers = false;
  bool afterReset = false;
  std::wstring lineDevice;
  int i = 1;
  for (; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--") {
      ++i;
      break;
    }
    if (arg == L"--stdio") {
      stdio = true;
      continue;
    }
    if (arg == L"--small-buffers") {
      smallBuffers = true;
      continue;
    }
    if (arg == L"--after-reset") {
      afterReset = true;
      continue;
    }
    if (i + 1 >= argc) return Fail("the command line");
    if (arg == L"--minutes")
      minutes = std::wcstol(argv[++i], nullptr, 10);
    else if (arg == L"--emulation")
      emulation = std::wcstol(argv[++i], nullptr, 10);
    else if (arg == L"--comm")
      comm = std::wcstol(argv[++i], nullptr, 10);
    else if (arg == L"--line")
      lineDevice = argv[++i];
    else
      return Fail("the command line");
  }
  if (i >= argc) return Fail("the command line");
  std::wstring command;
  for (int j = i; j < argc; ++j) command += (j > i ? L" " : L"") + Quoted(argv[j]);

  if (!lineDevice.empty()) return RunOnLine(lineDevice, command, minutes, emulation, comm == 2 ? 1 : comm);

  WSADATA wsa{};
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return Fail("WSAStartup");
  // Only the caller's socket goes to the door.
  SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (listener == INVALID_SOCKET) return Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Fail("bind");
  if (listen(listener, 1) != 0) return Fail("listen");
  int length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("port %u\n", ntohs(address.sin_port));
  std::fflush(stdout);

  SOCKET caller = accept(listener, nullptr, nullptr);
  if (caller == INVALID_SOCKET) return Fail("accept");
  closesocket(listener);
  if (smallBuffers) {
    const int size = 4096;
    setsockopt(caller, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
  }
  if (afterReset) {
    char byte = 0;
    while (recv(caller, &byte, 1, 0) > 0) {
    }
  }
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return Fail("SetHandleInformation");
  }

  std::FILE* drop = std::fopen("door32.sys", "wb");
  if (!drop) return Fail("door32.sys");
  std::fprintf(drop,
               "%d\r\n%llu\r\n38400\r\nShanty BBS\r\n17\r\nMarta Kessler\r\nMarta\r\n30\r\n%d\r\n%d\r\n1\r\n",
               comm, static_cast<unsigned long long>(caller), minutes, emulation);
  std::fclose(drop);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (stdio) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = reinterpret_cast<HANDLE>(caller);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return Fail("CreateProcess");
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 3;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  // The BBS takes the caller back; here the call simply ends.
  shutdown(caller, SD_BOTH);
  closesocket(caller);
  WSACleanup();
  return static_cast<int>(status);
}
