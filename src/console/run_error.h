#pragma once

namespace grelm {

// A fatal run-time error, numbered as the report and the exit status give it.
enum class RunError : int {
  None = 0,
  OutOfMemory = 7,
  OutOfStringSpace = 14,
  DeviceFault = 25,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

struct RunErrorText {
  RunError error;
  const char* message;
};

// Every error the run reports, with its message.
inline constexpr RunErrorText kRunErrors[] = {
    {RunError::OutOfMemory, "Out of memory"},
    {RunError::OutOfStringSpace, "Out of string space"},
    {RunError::DeviceFault, "Device fault"},
    {RunError::DeviceIoError, "Device I/O error"},
    {RunError::DiskFull, "Disk full"},
    {RunError::InputPastEndOfFile, "Input past end of file"},
    {RunError::TooManyFiles, "Too many files"},
    {RunError::DeviceUnavailable, "Device unavailable"},
    {RunError::PermissionDenied, "Permission denied"},
    {RunError::DiskNotReady, "Disk not ready"},
    {RunError::DiskMediaError, "Disk-media error"},
    {RunError::PathFileAccessError, "Path/File access error"},
    {RunError::PathNotFound, "Path not found"},
};

// The error's number: its exit status.
constexpr int RunErrorNumber(RunError error) { return static_cast<int>(error); }

// The message of an error; "Unprintable error" for a number without one.
constexpr const char* RunErrorMessage(RunError error) {
  for (const RunErrorText& row : kRunErrors) {
    if (row.error == error) return row.message;
  }
  return "Unprintable error";
}

}  // namespace grelm
