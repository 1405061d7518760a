#include "platform/windows/serial_line.h"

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

bool SerialLine::Take() {
  if (taken_) return true;
  if (!GetCommTimeouts(handle_, &saved_)) return false;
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
  return GetCommModemStatus(handle_, &modem) && (modem & MS_RLSD_ON) == 0;
}

bool SerialLine::Ended() const {
  DWORD errors = 0;
  COMSTAT status{};
  return CarrierLost() || !ClearCommError(handle_, &errors, &status);
}

bool SerialLine::ClearLineError() const {
  if (GetLastError() != ERROR_OPERATION_ABORTED) return false;
  DWORD errors = 0;
  return ClearCommError(handle_, &errors, nullptr) && errors != 0;
}

void SerialLine::Restore() {
  if (!taken_) return;
  taken_ = false;
  SetCommTimeouts(handle_, &saved_);
}

}  // namespace grelm::windows
