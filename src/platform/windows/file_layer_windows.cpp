// The form file's calls on Windows. Descriptors are the file handles themselves: Windows keeps
// the significant bits of a kernel handle within 32 bits, so an int holds one exactly.
// `error` is the GetLastError value of a failed call.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#include <winternl.h>

#include <memory>
#include <string>

#include "form/file_layer.h"

namespace grelm {
namespace {

HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(fd)); }

SysResult Done(BOOL ok, long value = 0) {
  if (ok) return {value, 0};
  return {-1, static_cast<int>(GetLastError())};
}

std::wstring Widened(const char* name) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 1u, L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), size);
  wide.resize(wide.size() - 1);
  return wide;
}

// The process's user, as the owner of what it makes.
struct UserSid {
  std::unique_ptr<BYTE[]> buffer;
  PSID sid = nullptr;
};

const UserSid& ProcessUser() {
  static const UserSid user = [] {
    UserSid found;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return found;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size > 0) {
      found.buffer = std::make_unique<BYTE[]>(size);
      if (GetTokenInformation(token, TokenUser, found.buffer.get(), size, &size)) {
        found.sid = reinterpret_cast<TOKEN_USER*>(found.buffer.get())->User.Sid;
      }
    }
    CloseHandle(token);
    return found;
  }();
  return user;
}

// The operating system itself (LocalSystem), which has every file anyway: Windows' own owner-only
// folders grant it, as POSIX's root needs no grant.
bool IsLocalSystem(PSID sid) { return IsWellKnownSid(sid, WinLocalSystemSid) != FALSE; }

// The descriptor of a directory only its owner, this user, may use: owner this user, a protected
// DACL granting this user and the system everything (inherited by what is made inside).
struct OwnerOnly {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  OwnerOnly() {
    LPWSTR text = nullptr;
    if (!ProcessUser().sid || !ConvertSidToStringSidW(ProcessUser().sid, &text)) return;
    const std::wstring sid = text;
    LocalFree(text);
    const std::wstring sddl = L"O:" + sid + L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + sid + L")";
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
  }
  ~OwnerOnly() { LocalFree(descriptor); }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
};

// A directory handle's answer as stat gives it (value 1; value 0 when it is no directory): owner
// this user is st_uid 0 (EffectiveUser), any other 1; a DACL whose every entry that grants is for
// this user (or the system) alone is mode 0700, any other DACL (or none, which lets everyone in) 0777. A
// reparse point (a junction, a symbolic link) is no directory.
SysResult DirectoryStat(HANDLE handle, struct stat& status) {
  FILE_BASIC_INFO basic{};
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return {0, 0};
  }
  status = {};
  status.st_mode = (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? S_IFCHR : S_IFDIR;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info)) {
    status.st_dev = info.dwVolumeSerialNumber;
    status.st_ino = static_cast<decltype(status.st_ino)>(info.nFileIndexLow ^ info.nFileIndexHigh);
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD got =
      GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &descriptor);
  if (got != ERROR_SUCCESS) return {-1, static_cast<int>(got)};
  const PSID user = ProcessUser().sid;
  const bool mine = user && owner && EqualSid(owner, user);
  status.st_uid = mine ? 0 : 1;
  bool ownerOnly = mine && dacl != nullptr;
  for (DWORD i = 0; ownerOnly && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      ownerOnly = false;
      break;
    }
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;  // takes rights away from someone
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      ownerOnly = false;
      break;
    }
    const PSID granted = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    ownerOnly = EqualSid(granted, user) || IsLocalSystem(granted);
  }
  status.st_mode |= ownerOnly ? 0700 : 0777;
  LocalFree(descriptor);
  return {1, 0};
}

// NtCreateFile for `name` inside the directory `dir`: the name is never resolved from anywhere
// else, so nobody can change what it means by renaming a directory above it. A reparse point is
// opened as itself, never followed.
SysResult CreateInside(int dir, const char* name, ACCESS_MASK access, ULONG share, ULONG disposition,
                       ULONG options, PSECURITY_DESCRIPTOR descriptor = nullptr) {
  std::wstring wide = Widened(name);
  // Only a name in the directory itself: nothing that climbs out or reaches into a subfolder.
  if (wide.empty() || wide == L"." || wide == L".." || wide.find_first_of(L"\\/:") != std::wstring::npos) {
    return {-1, ERROR_INVALID_NAME};
  }
  UNICODE_STRING object{};
  object.Buffer = wide.data();
  object.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  object.MaximumLength = object.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &object, OBJ_CASE_INSENSITIVE, AsHandle(dir), descriptor);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status =
      NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                   disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (status < 0) return {-1, static_cast<int>(RtlNtStatusToDosError(status))};
  return {static_cast<long>(reinterpret_cast<INT_PTR>(handle)), 0};
}

ULONG Disposition(int flags) {
  switch (flags) {
    case CREATE_NEW:
      return FILE_CREATE;
    case OPEN_ALWAYS:
      return FILE_OPEN_IF;
    default:
      return FILE_OPEN;
  }
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// `flags` is the creation disposition (CREATE_NEW, OPEN_EXISTING or OPEN_ALWAYS). No sharing at all: while
// the form is written, nobody else may open it, and a file someone else has open cannot be taken.
// `flags` 0 (O_RDONLY, and no disposition): an existing directory, opened to make and open names
// inside it.
SysResult FileLayer::Open(const char* name, int flags, mode_t) {
  const std::wstring wide = Widened(name);
  if (flags == 0) {
    HANDLE dir =
        CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_SUBDIRECTORY | READ_CONTROL,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return {-1, static_cast<int>(GetLastError())};
    return {static_cast<long>(reinterpret_cast<INT_PTR>(dir)), 0};
  }
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, static_cast<DWORD>(flags),
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {-1, static_cast<int>(GetLastError())};
  return {static_cast<long>(reinterpret_cast<INT_PTR>(h)), 0};
}

// The kind of file (a disk file is regular, anything else such as NUL, CON or a pipe a device)
// and, for a disk file, whether it is read-only.
SysResult FileLayer::Fstat(int fd, struct stat& status) {
  if (const SysResult dir = DirectoryStat(AsHandle(fd), status); dir.value == 1 || dir.Failed()) {
    return {0, dir.error};
  }
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(AsHandle(fd));
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return {-1, static_cast<int>(GetLastError())};
  status = {};
  if (type != FILE_TYPE_DISK) {
    status.st_mode = S_IFCHR | S_IREAD | S_IWRITE;
    return {0, 0};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(fd), &info)) return {-1, static_cast<int>(GetLastError())};
  status.st_mode = S_IFREG | S_IREAD;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) status.st_mode |= S_IWRITE;
  return {0, 0};
}

// The sharing mode of Open is the lock.
SysResult FileLayer::Flock(int, int) { return {0, 0}; }
SysResult FileLayer::Fcntl(int, int, int) { return {0, 0}; }

SysResult FileLayer::Ftruncate(int fd, off_t length) {
  LARGE_INTEGER at{};
  at.QuadPart = length;
  if (!SetFilePointerEx(AsHandle(fd), at, nullptr, FILE_BEGIN)) return Done(FALSE);
  return Done(SetEndOfFile(AsHandle(fd)));
}

SysResult FileLayer::Write(int fd, const void* bytes, std::size_t count) {
  DWORD written = 0;
  const DWORD asked = count > 0x100000 ? 0x100000 : static_cast<DWORD>(count);
  const BOOL ok = WriteFile(AsHandle(fd), bytes, asked, &written, nullptr);
  return Done(ok, static_cast<long>(written));
}

// A directory's entries are the file system's journal's to keep: there is nothing to flush.
SysResult FileLayer::Fsync(int fd) {
  struct stat info {};
  if (DirectoryStat(AsHandle(fd), info).value == 1) return {0, 0};
  return Done(FlushFileBuffers(AsHandle(fd)));
}
SysResult FileLayer::Close(int fd) { return Done(CloseHandle(AsHandle(fd))); }
// A file the run creates is never read-only here: Windows has no owner write bit to give back.
SysResult FileLayer::Fchmod(int, mode_t) { return {0, 0}; }

// The form's open needs no owner checks by name here: a door's form is opened inside its call's
// folder, whose handle was checked (OpenAt, Fstat).
SysResult FileLayer::Stat(const char*, struct stat&) { return {-1, ERROR_NOT_SUPPORTED}; }
SysResult FileLayer::Lstat(const char*, struct stat&) { return {-1, ERROR_NOT_SUPPORTED}; }
SysResult FileLayer::RecordLock(int) { return {0, 0}; }
SysResult FileLayer::Mkdir(const char*, mode_t) { return {-1, ERROR_NOT_SUPPORTED}; }

// `flags` as Open's: 0 opens a directory inside `dir`, else the creation disposition of a file.
SysResult FileLayer::OpenAt(int dir, const char* name, int flags, mode_t) {
  if (flags == 0) {
    return CreateInside(dir, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | READ_CONTROL,
                        kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE);
  }
  return CreateInside(dir, name, FILE_GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0,
                      Disposition(flags), FILE_NON_DIRECTORY_FILE);
}

SysResult FileLayer::StatAt(int dir, const char* name, struct stat& status, bool) {
  const SysResult opened =
      CreateInside(dir, name, FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, FILE_OPEN, 0);
  if (opened.Failed()) return opened;
  const SysResult result = Fstat(static_cast<int>(opened.value), status);
  CloseHandle(AsHandle(static_cast<int>(opened.value)));
  return result;
}

// Made with its owner-only descriptor in the one call that creates it: there is no moment when
// another user could open it. That descriptor is the mode asked for (0700).
SysResult FileLayer::MkdirAt(int dir, const char* name, mode_t) {
  static const OwnerOnly ownerOnly;
  if (!ownerOnly.descriptor) return {-1, ERROR_ACCESS_DENIED};
  const SysResult made = CreateInside(dir, name, FILE_LIST_DIRECTORY, kShareAll, FILE_CREATE,
                                      FILE_DIRECTORY_FILE, ownerOnly.descriptor);
  if (made.Failed()) return made.error == ERROR_FILE_EXISTS ? SysResult{-1, ERROR_ALREADY_EXISTS} : made;
  CloseHandle(AsHandle(static_cast<int>(made.value)));
  return {0, 0};
}

SysResult FileLayer::UnlinkAt(int dir, const char* name, bool directory) {
  const SysResult opened =
      CreateInside(dir, name, DELETE, kShareAll, FILE_OPEN,
                   FILE_DELETE_ON_CLOSE | (directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE));
  if (opened.Failed()) return opened;
  return Done(CloseHandle(AsHandle(static_cast<int>(opened.value))));
}

// Owners are compared through Fstat, which says 0 for this user.
OwnerId FileLayer::EffectiveUser() { return 0; }

const FileErrors& PlatformFileErrors() {
  static constexpr FileErrors kErrors{ERROR_ALREADY_EXISTS, -1, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
                                      ERROR_DISK_FULL};
  return kErrors;
}

}  // namespace grelm
