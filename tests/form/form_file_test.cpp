#include "form/form_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/faulty_file_layer.h"
#include "support/files.h"
#include "support/form_file_runs.h"
#include "support/scratch_dir.h"

namespace grelm {
namespace {

using testing::kName;
using testing::kOld;
using testing::LockHolder;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;
using testing::WriteTwoLines;

TEST(FormFile, WritesLinesWithCrLfAndReplacesAnEarlierFile) {
  ScratchDir dir;
  WriteBytes(kName, kOld);
  FormFile file;
  EXPECT_EQ(WriteTwoLines(file), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadBytes(kName), "first\r\nsecond\r\n");
  EXPECT_EQ(RunErrorNumber(file.Close()), 0);  // closed already: nothing more to do
}

TEST(FormFile, EachFailingCallGivesItsCodeAndLeavesTheFileAsTheMappingSays) {
  enum class Left { Untouched, FirstLine, Complete };
  struct Case {
    FileCall call;
    int error;
    int from;
    int code;
    Left left;
  };
  // `from` counts the calls of that kind: an existing file takes two opens (the exclusive
  // creation finds it), the first line is write 1, the second write 2.
  const Case cases[] = {
      {FileCall::Open, ENOENT, 1, 76, Left::Untouched},
      {FileCall::Open, ENOTDIR, 2, 76, Left::Untouched},
      {FileCall::Open, EACCES, 2, 75, Left::Untouched},
      {FileCall::Open, EPERM, 2, 75, Left::Untouched},
      {FileCall::Open, EISDIR, 2, 75, Left::Untouched},
      {FileCall::Open, ENOSPC, 1, 67, Left::Untouched},
      {FileCall::Open, EMFILE, 1, 67, Left::Untouched},
      {FileCall::Open, ENFILE, 1, 67, Left::Untouched},
      {FileCall::Open, ELOOP, 2, 75, Left::Untouched},
      {FileCall::Open, ENAMETOOLONG, 1, 67, Left::Untouched},
      {FileCall::Open, EOVERFLOW, 2, 67, Left::Untouched},
      {FileCall::Open, EROFS, 2, 70, Left::Untouched},
      {FileCall::Open, ETXTBSY, 2, 70, Left::Untouched},
      {FileCall::Open, ENOMEM, 1, 7, Left::Untouched},
      {FileCall::Open, ENXIO, 2, 68, Left::Untouched},
      {FileCall::Open, ENODEV, 2, 68, Left::Untouched},
#ifdef ENOMEDIUM
      {FileCall::Open, ENOMEDIUM, 1, 71, Left::Untouched},
      {FileCall::Open, EMEDIUMTYPE, 1, 72, Left::Untouched},
#endif
      {FileCall::Open, EIO, 1, 57, Left::Untouched},
      {FileCall::Fstat, EIO, 1, 57, Left::Untouched},
      {FileCall::Stat, EIO, 1, 57, Left::Untouched},           // the directory of an existing file
      {FileCall::RecordLock, EAGAIN, 1, 70, Left::Untouched},  // held by another process
      {FileCall::RecordLock, EACCES, 1, 70, Left::Untouched},
      {FileCall::RecordLock, EIO, 1, 57, Left::Untouched},
      {FileCall::Flock, EWOULDBLOCK, 1, 70, Left::Untouched},
      {FileCall::Flock, EIO, 1, 57, Left::Untouched},
      {FileCall::Fcntl, EIO, 1, 57, Left::Untouched},
      {FileCall::Ftruncate, EIO, 1, 57, Left::Untouched},
      {FileCall::Ftruncate, EPERM, 1, 75, Left::Untouched},
      {FileCall::Write, ENOSPC, 2, 61, Left::FirstLine},
      {FileCall::Write, EDQUOT, 2, 61, Left::FirstLine},
      {FileCall::Write, EROFS, 2, 70, Left::FirstLine},
      {FileCall::Write, EIO, 2, 57, Left::FirstLine},
#ifdef ENOMEDIUM
      {FileCall::Write, ENOMEDIUM, 2, 71, Left::FirstLine},
      {FileCall::Write, EMEDIUMTYPE, 2, 72, Left::FirstLine},
#endif
      {FileCall::Write, ENXIO, 2, 68, Left::FirstLine},
      {FileCall::Write, EPIPE, 2, 75, Left::FirstLine},
      {FileCall::Write, EFBIG, 2, 61, Left::FirstLine},  // a file-size limit
      {FileCall::Fsync, ENOSPC, 1, 61, Left::Complete},
      {FileCall::Fsync, EIO, 1, 57, Left::Complete},
      {FileCall::Fsync, EINVAL, 1, 75, Left::Complete},
      {FileCall::Close, EIO, 1, 57, Left::Complete},
      {FileCall::Close, EDQUOT, 1, 61, Left::Complete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(c.call) << ", errno " << c.error);
    ScratchDir dir;
    WriteBytes(kName, kOld);
    FileLayer real;
    FaultyFileLayer files(real);
    files.Fail(c.call, c.error, c.from);
    int closes = 0;
    files.before = [&](FileCall call, int) { closes += call == FileCall::Close; };
    {
      FormFile file(files);
      EXPECT_EQ(WriteTwoLines(file), c.code);
      EXPECT_FALSE(file.IsOpen());
    }
    const std::string expected = c.left == Left::Untouched   ? kOld
                                 : c.left == Left::FirstLine ? "first\r\n"
                                                             : "first\r\nsecond\r\n";
    EXPECT_EQ(ReadBytes(kName), expected);
    const bool opened = c.call != FileCall::Open && c.call != FileCall::Stat;
    EXPECT_EQ(closes, opened ? 1 : 0);  // closed once, by the failing operation itself
  }
}

TEST(FormFile, SurvivesInterruptionsShortWritesAndFileSystemsWithoutLocks) {
  struct Case {
    const char* what;
    FileCall call;
    int error;
    int times;
    std::size_t writeLimit;
  };
  const Case cases[] = {
      {"open interrupted", FileCall::Open, EINTR, 2, 0},
      {"flock interrupted", FileCall::Flock, EINTR, 1, 0},
      {"ftruncate interrupted", FileCall::Ftruncate, EINTR, 1, 0},
      {"write interrupted", FileCall::Write, EINTR, 3, 0},
      {"fsync interrupted", FileCall::Fsync, EINTR, 1, 0},
      {"close interrupted (the descriptor is gone all the same)", FileCall::Close, EINTR, 1, 0},
      {"no locks on this file system", FileCall::Flock, ENOLCK, -1, 0},
      {"locks not supported", FileCall::Flock, EOPNOTSUPP, -1, 0},
      {"no record locks on this file system", FileCall::RecordLock, ENOLCK, -1, 0},
      {"record locks not supported", FileCall::RecordLock, EINVAL, -1, 0},
      // Over NFS flock is a record lock too, and the process's own flock stands in the way once.
      {"record lock refused by the process's own flock", FileCall::RecordLock, EAGAIN, 1, 0},
      {"one byte at a time", FileCall::Write, 0, 0, 1},
      {"three bytes at a time", FileCall::Write, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteBytes(kName, kOld);
    FileLayer real;
    FaultyFileLayer files(real);
    if (c.error != 0) files.Fail(c.call, c.error, 1, c.times);
    files.writeLimit = c.writeLimit;
    FormFile file(files);
    EXPECT_EQ(WriteTwoLines(file), 0);
    EXPECT_EQ(ReadBytes(kName), "first\r\nsecond\r\n");
  }
}

TEST(FormFile, AWriteThatStoresNothingMeansTheDiskIsFull) {
  struct StoresNothing : FileLayer {
    SysResult Write(int, const void*, std::size_t) override { return {0, 0}; }
  };
  ScratchDir dir;
  StoresNothing files;
  FormFile file(files);
  ASSERT_EQ(RunErrorNumber(file.Open(kName)), 0);
  ASSERT_EQ(RunErrorNumber(file.WriteLine("first")), 0);  // held for the next line
  EXPECT_EQ(RunErrorNumber(file.WriteLine("second")), 61);
  EXPECT_EQ(file.FailedLine(), 1u);
  EXPECT_FALSE(file.IsOpen());
}

TEST(FormFile, CloseWritesOutSyncsAndClosesOnceAndANewFileItsDirectoryToo) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    ScratchDir dir;
    if (existing) WriteBytes(kName, kOld);
    FileLayer real;
    std::vector<std::string> opened;
    struct Recording : FaultyFileLayer {
      using FaultyFileLayer::FaultyFileLayer;
      std::vector<std::string>* names = nullptr;
      SysResult Open(const char* name, int flags, mode_t mode) override {
        names->push_back(name);
        return FaultyFileLayer::Open(name, flags, mode);
      }
    } recording(real);
    recording.names = &opened;
    int fsyncs = 0;
    int closes = 0;
    recording.before = [&](FileCall call, int) {
      fsyncs += call == FileCall::Fsync;
      closes += call == FileCall::Close;
    };
    FormFile file(recording);
    ASSERT_EQ(RunErrorNumber(file.Open(kName)), 0);
    ASSERT_EQ(RunErrorNumber(file.WriteLine("first")), 0);
    EXPECT_EQ(RunErrorNumber(file.Close()), 0);
    EXPECT_EQ(RunErrorNumber(file.Close()), 0);
    const std::vector<std::string> want =
        existing ? std::vector<std::string>{kName, kName} : std::vector<std::string>{kName, "."};
    EXPECT_EQ(opened, want);
    EXPECT_EQ(fsyncs, existing ? 1 : 2);
    EXPECT_EQ(closes, existing ? 1 : 2);
    EXPECT_EQ(ReadBytes(kName), "first\r\n");
  }
}

// Every open of the form may create it, so an existing file is reached only as the kernel's
// rules for creating opens allow (another user's file in a sticky directory is refused).
TEST(FormFile, EveryOpenOfTheFormCarriesOCreatTheFirstOExcl) {
  struct Recording : FileLayer {
    std::vector<int> flags;
    SysResult Open(const char* name, int f, mode_t mode) override {
      if (std::string(name) == kName) flags.push_back(f);
      return FileLayer::Open(name, f, mode);
    }
  };
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    ScratchDir dir;
    if (existing) WriteBytes(kName, kOld);
    Recording files;
    FormFile file(files);
    EXPECT_EQ(WriteTwoLines(file), 0);
    ASSERT_EQ(files.flags.size(), existing ? 2u : 1u);
    EXPECT_EQ(files.flags[0] & (O_CREAT | O_EXCL), O_CREAT | O_EXCL);
    if (existing) {
      EXPECT_EQ(files.flags[1] & (O_CREAT | O_EXCL), O_CREAT);
    }
  }
}

TEST(FormFile, OnlyARegularFileAFifoOrACharacterDeviceTakesTheForm) {
  struct Typed : FileLayer {
    mode_t type = S_IFREG;
    int writes = 0;
    SysResult Fstat(int fd, struct stat& status) override {
      SysResult r = FileLayer::Fstat(fd, status);
      status.st_mode = (status.st_mode & ~S_IFMT) | type;
      return r;
    }
    SysResult Write(int fd, const void* bytes, std::size_t count) override {
      ++writes;
      return FileLayer::Write(fd, bytes, count);
    }
  };
  const struct {
    mode_t type;
    int code;
  } cases[] = {{S_IFREG, 0}, {S_IFIFO, 0}, {S_IFCHR, 0}, {S_IFBLK, 75}, {S_IFSOCK, 75}, {S_IFDIR, 75}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << std::oct << c.type);
    ScratchDir dir;
    WriteBytes(kName, kOld);
    Typed files;
    files.type = c.type;
    FormFile file(files);
    EXPECT_EQ(WriteTwoLines(file), c.code);
    EXPECT_EQ(files.writes, c.code == 0 ? 1 : 0);  // the two lines in one write
    if (c.code != 0) {
      EXPECT_EQ(ReadBytes(kName), kOld);
    }
  }
}

// Its owner can read the form (to upload it) and write it (to run again), whatever the umask.
TEST(FormFile, ANewFileKeepsTheOwnersReadAndWriteBitsWhateverTheUmask) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{0022, 0644}, {0222, 0644}, {0277, 0600}, {0444, 0622}, {0777, 0600}, {0002, 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << c.umask);
    ScratchDir dir;
    const mode_t saved = umask(c.umask);
    FormFile file;
    const int code = WriteTwoLines(file);
    umask(saved);
    EXPECT_EQ(code, 0);
    struct stat status {};
    ASSERT_EQ(stat(kName, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
    // The rerun that the form asks for replaces it.
    FormFile again;
    EXPECT_EQ(WriteTwoLines(again), 0);
  }
}

TEST(FormFile, FollowsSymbolicLinksAlsoToAMissingFile) {
  for (bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "existing target" : "missing target");
    ScratchDir dir;
    if (targetExists) WriteBytes("target", kOld);
    ASSERT_EQ(symlink("target", kName), 0);
    FormFile file;
    EXPECT_EQ(WriteTwoLines(file), 0);
    EXPECT_EQ(ReadBytes("target"), "first\r\nsecond\r\n");
  }
}

// The directory's mode and owner, the run's user and the owners of what stands under the form's
// name, as a machine with other users has them; the files themselves are real.
struct SharedDirectoryLayer : FileLayer {
  static constexpr OwnerId kDirOwner = 0;
  static constexpr OwnerId kMe = 1000;
  static constexpr OwnerId kOther = 65534;
  mode_t dirMode = 01777;
  OwnerId fileOwner = kMe;
  OwnerId linkOwner = kMe;
  mode_t fileType = 0;  // 0: the file's own
  std::vector<int> openFlags;
  int writes = 0;

  SysResult Stat(const char* name, struct stat& status) override {
    SysResult r = FileLayer::Stat(name, status);
    status.st_mode = S_IFDIR | dirMode;
    status.st_uid = kDirOwner;
    return r;
  }
  SysResult Lstat(const char* name, struct stat& status) override {
    SysResult r = FileLayer::Lstat(name, status);
    if (S_ISLNK(status.st_mode)) status.st_uid = linkOwner;
    return r;
  }
  SysResult Fstat(int fd, struct stat& status) override {
    SysResult r = FileLayer::Fstat(fd, status);
    status.st_uid = fileOwner;
    if (fileType != 0) status.st_mode = (status.st_mode & ~S_IFMT) | fileType;
    return r;
  }
  OwnerId EffectiveUser() override { return kMe; }
  SysResult Open(const char* name, int flags, mode_t mode) override {
    if (std::string(name) == kName) openFlags.push_back(flags);
    return FileLayer::Open(name, flags, mode);
  }
  SysResult Write(int fd, const void* bytes, std::size_t count) override {
    ++writes;
    return FileLayer::Write(fd, bytes, count);
  }
};

// In a directory that others may write, sticky or not, what another user left under the form's
// name is refused before anything is cut or written, whatever the kernel's protected_* settings say.
TEST(FormFile, InADirectoryOthersMayWriteOnlyTheUsersOrTheDirectoryOwnersFileOrLinkIsUsed) {
  using L = SharedDirectoryLayer;
  enum class Plant { Nothing, File, Link, LinkToNothing };
  struct Case {
    const char* what;
    mode_t dirMode;
    Plant plant;
    OwnerId owner;  // of the file, or of the link
    mode_t fileType;
    int code;
  };
  const Case cases[] = {
      {"a new file", 01777, Plant::Nothing, L::kMe, 0, 0},
      {"the user's own file", 01777, Plant::File, L::kMe, 0, 0},
      {"the directory owner's file", 01777, Plant::File, L::kDirOwner, 0, 0},
      {"another user's file", 01777, Plant::File, L::kOther, 0, 75},
      {"another user's file, group-writable directory", 01770, Plant::File, L::kOther, 0, 75},
      {"another user's FIFO", 01777, Plant::File, L::kOther, S_IFIFO, 75},
      {"another user's terminal", 01777, Plant::File, L::kOther, S_IFCHR, 0},
      {"the user's own link", 01777, Plant::Link, L::kMe, 0, 0},
      {"the user's own link to a missing file", 01777, Plant::LinkToNothing, L::kMe, 0, 0},
      {"the directory owner's link", 01777, Plant::Link, L::kDirOwner, 0, 0},
      {"another user's link", 01777, Plant::Link, L::kOther, 0, 75},
      {"another user's link, group-writable directory", 01730, Plant::Link, L::kOther, 0, 75},
      {"another user's file, sticky but not shared", 01755, Plant::File, L::kOther, 0, 0},
      {"another user's link, sticky but not shared", 01755, Plant::Link, L::kOther, 0, 0},
      {"another user's file, shared but not sticky", 0777, Plant::File, L::kOther, 0, 75},
      {"another user's link, shared but not sticky", 0777, Plant::Link, L::kOther, 0, 75},
      {"another user's file, group-writable, not sticky", 0775, Plant::File, L::kOther, 0, 75},
      {"another user's link, group-writable, not sticky", 0770, Plant::Link, L::kOther, 0, 75},
      {"another user's FIFO, shared but not sticky", 0777, Plant::File, L::kOther, S_IFIFO, 75},
      {"another user's terminal, shared but not sticky", 0777, Plant::File, L::kOther, S_IFCHR, 0},
      {"the user's own link, shared but not sticky", 0777, Plant::Link, L::kMe, 0, 0},
      {"the directory owner's link, group-writable", 0775, Plant::Link, L::kDirOwner, 0, 0},
      {"the directory owner's file, shared but not sticky", 0777, Plant::File, L::kDirOwner, 0, 0},
      {"another user's file, only the owner writes", 0755, Plant::File, L::kOther, 0, 0},
      {"another user's link, only the owner writes", 0700, Plant::Link, L::kOther, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const bool link = c.plant == Plant::Link || c.plant == Plant::LinkToNothing;
    if (c.plant == Plant::File) WriteBytes(kName, kOld);
    if (c.plant == Plant::Link) WriteBytes("target", kOld);
    if (link) {
      ASSERT_EQ(symlink("target", kName), 0);
    }
    L files;
    files.dirMode = c.dirMode;
    (link ? files.linkOwner : files.fileOwner) = c.owner;
    files.fileType = c.fileType;
    FormFile file(files);
    EXPECT_EQ(WriteTwoLines(file), c.code);
    const char* written = link ? "target" : kName;
    if (c.code == 0) {
      EXPECT_EQ(ReadBytes(written), "first\r\nsecond\r\n");
    } else {
      EXPECT_EQ(files.writes, 0);
      EXPECT_EQ(ReadBytes(written), kOld);
    }
    // Every open may create the file; in a shared directory an existing one is opened without
    // following a link first.
    ASSERT_FALSE(files.openFlags.empty());
    EXPECT_EQ(files.openFlags[0] & (O_CREAT | O_EXCL), O_CREAT | O_EXCL);
    for (std::size_t i = 1; i < files.openFlags.size(); ++i) {
      EXPECT_EQ(files.openFlags[i] & (O_CREAT | O_EXCL), O_CREAT) << "open " << i;
    }
    const bool shared = (c.dirMode & 022) != 0;
    if (shared && c.plant != Plant::Nothing) {
      ASSERT_GE(files.openFlags.size(), 2u);
      EXPECT_NE(files.openFlags[1] & O_NOFOLLOW, 0);
    }
  }
}

// Where anyone may rename, another user's link may take the place of the one whose owner was
// checked, between the check and the open that follows it: what was opened is let go unwritten.
TEST(FormFile, ALinkSwappedAfterItsOwnerWasCheckedIsRefused) {
  struct Swapped : SharedDirectoryLayer {
    int lstats = 0;
    SysResult Lstat(const char* name, struct stat& status) override {
      SysResult r = SharedDirectoryLayer::Lstat(name, status);
      if (++lstats == 2) {
        status.st_ino += 1;
        status.st_uid = kOther;
      }
      return r;
    }
  };
  ScratchDir dir;
  WriteBytes("target", kOld);
  ASSERT_EQ(symlink("target", kName), 0);
  Swapped files;
  files.dirMode = 0777;
  FormFile file(files);
  EXPECT_EQ(WriteTwoLines(file), 75);
  EXPECT_EQ(files.lstats, 2);
  EXPECT_EQ(files.writes, 0);
  EXPECT_EQ(ReadBytes("target"), kOld);
  EXPECT_FALSE(file.IsOpen());
}

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// The same on the real file system: root plants files of another user (nobody) with chown.
TEST(FormFile, AnotherUsersPlantInARealSharedDirectoryIsRefused) {
  if (geteuid() != 0) {
    if (InCi()) FAIL() << "CI runs as root; this test needs root to give files to another user";
    GTEST_SKIP() << "needs root to give files to another user";
  }
  constexpr uid_t kNobody = 65534;
  enum class Plant { File, Link };
  struct Case {
    const char* what;
    mode_t dirMode;
    Plant plant;
    uid_t owner;
    int code;
  };
  const Case cases[] = {
      {"nobody's file", 01777, Plant::File, kNobody, 75},
      {"nobody's link to a private file", 01777, Plant::Link, kNobody, 75},
      {"root's own link", 01777, Plant::Link, 0, 0},
      {"nobody's link, sticky but not shared", 01755, Plant::Link, kNobody, 0},
      {"nobody's link, everybody's directory, not sticky", 0777, Plant::Link, kNobody, 75},
      {"nobody's file, everybody's directory, not sticky", 0777, Plant::File, kNobody, 75},
      {"nobody's link, group-writable directory", 0775, Plant::Link, kNobody, 75},
      {"root's own link, group-writable directory", 0775, Plant::Link, 0, 0},
      {"nobody's link, only root writes", 0755, Plant::Link, kNobody, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_EQ(mkdir("shared", 0755), 0);
    WriteBytes("victim", kOld);
    ASSERT_EQ(chmod("victim", 0600), 0);
    ASSERT_EQ(chdir("shared"), 0);
    ASSERT_EQ(chmod(".", c.dirMode), 0);
    if (c.plant == Plant::File) {
      WriteBytes(kName, kOld);
      ASSERT_EQ(chown(kName, c.owner, c.owner), 0);
    } else {
      ASSERT_EQ(symlink("../victim", kName), 0);
      ASSERT_EQ(lchown(kName, c.owner, c.owner), 0);
    }
    FormFile file;
    EXPECT_EQ(WriteTwoLines(file), c.code);
    const std::string expected = c.code == 0 ? "first\r\nsecond\r\n" : kOld;
    EXPECT_EQ(ReadBytes(c.plant == Plant::File ? kName : "../victim"), expected);
  }
}

// A name that cannot be resolved is no want of handles or room: 75, in a private directory and
// in one that others may write alike.
TEST(FormFile, ALinkLoopOfTheFormsNameIsAPathFileAccessError) {
  for (mode_t dirMode : {0700, 0777, 01777}) {
    SCOPED_TRACE(::testing::Message() << "directory " << std::oct << dirMode);
    ScratchDir dir;
    ASSERT_EQ(chmod(".", dirMode), 0);
    ASSERT_EQ(symlink(kName, kName), 0);
    FormFile file;
    EXPECT_EQ(WriteTwoLines(file), 75);
    struct stat status {};
    ASSERT_EQ(lstat(kName, &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
  }
}

// A record lock (fcntl or lockf) held by another process on the form: 70, the file untouched;
// once that process lets go, the form is written.
TEST(FormFile, ARecordLockHeldByAnotherProcessGivesPermissionDenied) {
  const struct {
    const char* what;
    short type;
    bool lockf;
  } cases[] = {
      {"fcntl write lock", F_WRLCK, false},
      {"fcntl read lock", F_RDLCK, false},
      {"lockf", F_WRLCK, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteBytes(kName, kOld);
    LockHolder holder(kName, c.type, c.lockf);
    ASSERT_TRUE(holder.Started());
    EXPECT_TRUE(holder.Locked());
    {
      FormFile file;
      EXPECT_EQ(WriteTwoLines(file), 70);
      EXPECT_EQ(ReadBytes(kName), kOld);
    }
    ASSERT_TRUE(holder.Release());
    FormFile again;
    EXPECT_EQ(WriteTwoLines(again), 0);
    EXPECT_EQ(ReadBytes(kName), "first\r\nsecond\r\n");
  }
}

}  // namespace
}  // namespace grelm
