// Windows BBSes hand a door a socket handle too; this build does not take one yet.
#include <cstdio>

#include "door/door_program.h"

namespace grelm::door {

std::unique_ptr<DoorProgram> StartDoor(const std::vector<std::string>&, int& status) {
  std::fputs("grelm: door runs (--door) are not available in the Windows build\n", stderr);
  std::fflush(stderr);
  status = kDoorUsageStatus;
  return nullptr;
}

}  // namespace grelm::door
