#pragma once
#include <windows.h>

#include <string>

namespace grelm::windows {

// Why `handle` is not a serial line the door can take, or empty when it is one: a character
// device that answers the serial API (a console or NUL is a character device too).
std::string SerialLineFault(HANDLE handle);

// The BBS's serial line (an open COM handle, overlapped or not) while the door holds it: its
// timeouts set for the door's reader and writer threads, the carrier watched, and the BBS's own
// timeouts put back at the end.
//
// Reads return at once with what has arrived, else after kReadWait with the first byte or none
// (ReadIntervalTimeout = ReadTotalTimeoutMultiplier = MAXDWORD, ReadTotalTimeoutConstant =
// kReadWait). A read never waits longer: on a handle opened without FILE_FLAG_OVERLAPPED Windows
// lets one call at a time through, so a read that waited for the caller would hold every write
// (and the restore) behind it, and the thread could never be stopped. Waits on the line's events
// (WaitCommEvent) are of no use there for the same reason. On such a handle the reader also
// steps aside while a write is waiting (WriteTurn), or its next read could take the handle
// first each time. Writes end after a bound that follows the line's speed; the reader looks at
// the carrier and the port after each read that timed out.
class SerialLine {
 public:
  static constexpr DWORD kReadWait = 100;  // milliseconds

  // `lineSpeed`: the caller's speed in bits per second from the drop file, 0 when not known.
  SerialLine(HANDLE handle, long lineSpeed) : handle_(handle), lineSpeed_(lineSpeed) {}
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  ~SerialLine();

  // Keeps the BBS's timeouts and sets the door's; false when the line refuses them.
  bool Take();
  // The carrier (DCD) was up when the line was taken and is down now: the caller hung up. A line
  // that reports no modem status, or no carrier at the start (a cable without DCD), is watched
  // through its read and write errors only.
  bool CarrierLost() const;
  // The carrier lost, or the port no longer answers for its state (a device gone, or a
  // terminal hung up under wine, whose reads then come back empty instead of failing).
  bool Ended() const;
  // After a read or write that failed with `error`: true when it was a line error that stopped
  // the port (the BBS's fAbortOnError) and the port takes calls again, false for a real failure.
  bool ClearLineError(DWORD error) const;
  // The BBS's timeouts again; once.
  void Restore();

  // The writer's turn on a handle that takes one call at a time: the reader waits in
  // AwaitWriter from BeginWrite to EndWrite.
  void BeginWrite();
  void EndWrite();
  void AwaitWriter() const;

 private:
  HANDLE handle_;
  long lineSpeed_;
  COMMTIMEOUTS saved_{};
  bool taken_ = false;
  bool watchCarrier_ = false;
  bool oneCallAtATime_ = false;
  HANDLE noWriter_ = nullptr;  // set while no write waits
};

}  // namespace grelm::windows
