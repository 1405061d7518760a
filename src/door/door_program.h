#pragma once
#include <memory>
#include <string>
#include <vector>

#include "console/program.h"
#include "console/run.h"
#include "form/file_layer.h"

namespace grelm::door {

// A door run's platform side: the caller's connection taken as the terminal, the caller's time,
// and the call's own form directory.
class DoorProgram {
 public:
  virtual ~DoorProgram() = default;
  virtual ProgramPlatform& Platform() = 0;
  // The form file's calls, inside the call's directory.
  virtual FileLayer& Forms() = 0;
  // The line shown above the closing prompt at the normal end: the form's receipt once it is
  // written, else empty.
  virtual std::string Receipt() const = 0;
  // After the run: the BBS's log line on standard error (unless standard error is the caller's
  // connection), then the status for main to return.
  virtual int Finish(const RunExit& exit) = 0;
};

// The status of a door run that cannot start: a bad drop file or command line.
inline constexpr int kDoorUsageStatus = 2;

// Reads the command line and the drop file and takes the caller's connection. When that cannot
// be done, says why on standard error, writes nothing to the caller, sets `status` and returns
// null. Each platform's door folder defines it.
std::unique_ptr<DoorProgram> StartDoor(const std::vector<std::string>& args, int& status);

}  // namespace grelm::door
