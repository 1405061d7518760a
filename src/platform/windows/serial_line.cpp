/*
 * Borrows an open serial handle for a reader and a writer thread and gives it back with its former
 * timeouts. Take saves those timeouts before replacing them, and Restore, also run by the
 * destructor, puts them back. In between, an event lets the writer hold off the reader, while the
 * carrier and error checks tell a lost line from a passing fault.
 */
#include "platform/windows/serial_line.h"

#include <winternl.h>

#include <algorithm>

namespace grelm::windows {

std::string SerialLineFault(HANDLE handle) {
  DWORD flags = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetHandleInformation(handle, &flags)) {
    return "is not an open handle";
  }
  DCB state{};
  state.DCBlength = sizeof state;
  COMMTIMEOUTS timeouts{};
  if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &state) ||
      !GetCommTimeouts(handle, &timeouts)) {
    return "is not a serial line (comm type 1)";
  }
  return {};
}

namespace {

// Opened without FILE_FLAG_OVERLAPPED: the system lets one call at a time through.
bool OneCallAtATime(HANDLE handle) {
  constexpr auto kFileModeInformation = static_cast<FILE_INFORMATION_CLASS>(16);
  constexpr ULONG kSynchronousIo = 0x10 | 0x20;  // FILE_SYNCHRONOUS_IO_ALERT and _NONALERT
  IO_STATUS_BLOCK status{};
  ULONG mode = 0;
  // When the mode can't be queried, assume the stricter case: the cost is only that the reader
  // yields to writes.
  if (NtQueryInformationFile(handle, &status, &mode, sizeof mode, kFileModeInformation) != 0) return true;
  return (mode & kSynchronousIo) != 0;
}

}  // namespace

SerialLine::~SerialLine() {
  // The line's handle itself stays open; only the event is owned here.
  Restore();
  if (noWriter_) CloseHandle(noWriter_);
}

void SerialLine::BeginWrite() {
  if (noWriter_) ResetEvent(noWriter_);
}

void SerialLine::EndWrite() {
  if (noWriter_) SetEvent(noWriter_);
}

void SerialLine::AwaitWriter() const {
  if (noWriter_) WaitForSingleObject(noWriter_, INFINITE);
}

bool SerialLine::Take() {
  if (taken_) return true;
  if (!GetCommTimeouts(handle_, &saved_)) return false;
  oneCallAtATime_ = OneCallAtATime(handle_);
  // Manual-reset and initially set, so AwaitWriter passes at once until BeginWrite resets it.
  // Without the event all three turn methods do nothing.
  if (oneCallAtATime_ && !noWriter_) noWriter_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  long speed = lineSpeed_;
  DCB state{};
  state.DCBlength = sizeof state;
  if (speed <= 0 && GetCommState(handle_, &state)) speed = static_cast<long>(state.BaudRate);
  if (speed <= 0) speed = 2400;
  // Twice a character's time (ten bits) for each byte, and a second besides: a caller who reads
  // nothing (or holds the flow control) ends a write with what went out, and the writer decides.
  const DWORD byteTime = static_cast<DWORD>(std::max(1L, (10000 + speed - 1) / speed));
  COMMTIMEOUTS door{};
  door.ReadIntervalTimeout = MAXDWORD;
  door.ReadTotalTimeoutMultiplier = MAXDWORD;
  door.ReadTotalTimeoutConstant = kReadWait;
  // At 2400 bits per second byteTime rounds up to 5 ms, so a 100-byte write may take 100 * 10 +
  // 1000 = 2000 ms.
  door.WriteTotalTimeoutMultiplier = 2 * byteTime;
  door.WriteTotalTimeoutConstant = 1000;
  if (!SetCommTimeouts(handle_, &door)) return false;
  taken_ = true;
  DWORD modem = 0;
  watchCarrier_ = GetCommModemStatus(handle_, &modem) && (modem & MS_RLSD_ON) != 0;
  return true;
}

bool SerialLine::CarrierLost() const {
  if (!watchCarrier_) return false;
  DWORD modem = 0;
  // A failed status query does not count as a lost carrier.
  return GetCommModemStatus(handle_, &modem) && (modem & MS_RLSD_ON) == 0;
}

bool SerialLine::Ended() const {
  DWORD errors = 0;
  COMSTAT status{};
  return CarrierLost() || !ClearCommError(handle_, &errors, &status);
}

bool SerialLine::ClearLineError(DWORD error) const {
  if (error != ERROR_OPERATION_ABORTED) return false;
  DWORD errors = 0;
  // ClearCommError also lets the port resume; no error flags means the abort had another cause,
  // such as cancelled I/O.
  return ClearCommError(handle_, &errors, nullptr) && errors != 0;
}

void SerialLine::Restore() {
  if (!taken_) return;
  taken_ = false;
  SetCommTimeouts(handle_, &saved_);
}

}  // namespace grelm::windows
