#include "form/form_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/scratch_dir.h"

namespace grelm {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

const char* const kName = "APPLY.FRM";
const std::string kOld = "an earlier form, longer than the new one\r\n";

// Opens, writes two lines and closes, stopping at the first failure; gives its code.
int WriteTwoLines(FormFile& file) {
  if (RunError error = file.Open(kName); error != RunError::None) return RunErrorNumber(error);
  if (RunError error = file.WriteLine("first"); error != RunError::None) return RunErrorNumber(error);
  if (RunError error = file.WriteLine("second"); error != RunError::None) return RunErrorNumber(error);
  return RunErrorNumber(file.Close());
}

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
      {FileCall::Open, ELOOP, 2, 67, Left::Untouched},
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
    const std::string expected = c.left == Left::Untouched ? kOld
                                 : c.left == Left::FirstLine ? "first\r\n"
                                                             : "first\r\nsecond\r\n";
    EXPECT_EQ(ReadBytes(kName), expected);
    const bool opened = c.call != FileCall::Open;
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
  EXPECT_EQ(RunErrorNumber(file.WriteLine("first")), 61);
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
    EXPECT_EQ(files.writes, c.code == 0 ? 2 : 0);
    if (c.code != 0) {
      EXPECT_EQ(ReadBytes(kName), kOld);
    }
  }
}

TEST(FormFile, ANewFileKeepsTheOwnersWriteBitWhateverTheUmask) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{0022, 0644}, {0222, 0644}, {0277, 0600}, {0777, 0200}, {0002, 0664}};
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

}  // namespace
}  // namespace grelm
