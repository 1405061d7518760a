#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "form/form_file.h"
#include "support/faulty_file_layer.h"
#include "support/files.h"
#include "support/form_file_runs.h"
#include "support/scratch_dir.h"

namespace grelm {
namespace {

using testing::kName;
using testing::kOld;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;
using testing::WriteTwoLines;

TEST(WindowsFormFile, WritesLinesWithCrLfAndReplacesAnEarlierFile) {
  ScratchDir dir;
  WriteBytes(kName, kOld);
  FormFile file;
  EXPECT_EQ(WriteTwoLines(file), 0);
  EXPECT_EQ(ReadBytes(kName), "first\r\nsecond\r\n");
}

TEST(WindowsFormFile, EachSystemErrorGivesItsCodeAndLeavesTheFileAsTheMappingSays) {
  enum class Left { Untouched, FirstLine, Complete };
  struct Case {
    FileCall call;
    DWORD error;
    int code;
    Left left;
  };
  const Case cases[] = {
      {FileCall::Open, ERROR_PATH_NOT_FOUND, 76, Left::Untouched},
      {FileCall::Open, ERROR_ACCESS_DENIED, 75, Left::Untouched},
      {FileCall::Open, ERROR_TOO_MANY_OPEN_FILES, 67, Left::Untouched},
      {FileCall::Open, ERROR_CANNOT_MAKE, 67, Left::Untouched},
      {FileCall::Open, ERROR_SHARING_VIOLATION, 70, Left::Untouched},
      {FileCall::Open, ERROR_LOCK_VIOLATION, 70, Left::Untouched},
      {FileCall::Open, ERROR_WRITE_PROTECT, 70, Left::Untouched},
      {FileCall::Open, ERROR_NOT_READY, 71, Left::Untouched},
      {FileCall::Open, ERROR_CRC, 72, Left::Untouched},
      {FileCall::Open, ERROR_SEEK, 72, Left::Untouched},
      {FileCall::Open, ERROR_SECTOR_NOT_FOUND, 72, Left::Untouched},
      {FileCall::Open, ERROR_WRITE_FAULT, 57, Left::Untouched},
      {FileCall::Open, ERROR_NOT_ENOUGH_MEMORY, 7, Left::Untouched},
      {FileCall::Open, ERROR_INVALID_NAME, 67, Left::Untouched},  // anything else
      {FileCall::Fstat, ERROR_GEN_FAILURE, 57, Left::Untouched},
      {FileCall::Ftruncate, ERROR_NOT_READY, 71, Left::Untouched},
      {FileCall::Write, ERROR_DISK_FULL, 61, Left::FirstLine},
      {FileCall::Write, ERROR_HANDLE_DISK_FULL, 61, Left::FirstLine},
      {FileCall::Write, ERROR_WRITE_FAULT, 57, Left::FirstLine},
      {FileCall::Write, ERROR_WRITE_PROTECT, 70, Left::FirstLine},
      {FileCall::Write, ERROR_LOCK_VIOLATION, 70, Left::FirstLine},
      {FileCall::Write, ERROR_NOT_READY, 71, Left::FirstLine},
      {FileCall::Write, ERROR_CRC, 72, Left::FirstLine},
      {FileCall::Write, ERROR_ACCESS_DENIED, 75, Left::FirstLine},
      {FileCall::Fsync, ERROR_DISK_FULL, 61, Left::Complete},
      {FileCall::Fsync, ERROR_WRITE_FAULT, 57, Left::Complete},
      {FileCall::Close, ERROR_INVALID_HANDLE, 75, Left::Complete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(c.call) << ", error " << c.error);
    ScratchDir dir;
    WriteBytes(kName, kOld);
    FaultyFileLayer layer(SystemFileLayer());
    // The second write is the second line; the other calls fail the first time.
    layer.Fail(c.call, static_cast<int>(c.error), c.call == FileCall::Write ? 2 : 1);
    FormFile file(layer);
    EXPECT_EQ(WriteTwoLines(file), c.code);
    EXPECT_FALSE(file.IsOpen());
    const std::string expected = c.left == Left::Untouched   ? kOld
                                 : c.left == Left::FirstLine ? "first\r\n"
                                                             : "first\r\nsecond\r\n";
    EXPECT_EQ(ReadBytes(kName), expected);
  }
}

TEST(WindowsFormFile, AFullDiskMidLineLeavesWhatWasStored) {
  ScratchDir dir;
  FaultyFileLayer layer(SystemFileLayer());
  layer.writeLimit = 3;  // "fir", then the rest is refused
  layer.Fail(FileCall::Write, ERROR_DISK_FULL, 2);
  FormFile file(layer);
  EXPECT_EQ(WriteTwoLines(file), 61);
  EXPECT_EQ(ReadBytes(kName), "fir");
}

TEST(WindowsFormFile, RealRefusalsOfTheSystem) {
  {
    SCOPED_TRACE("a read-only file stays as it was");
    ScratchDir dir;
    WriteBytes(kName, kOld);
    ASSERT_TRUE(SetFileAttributesW(L"APPLY.FRM", FILE_ATTRIBUTE_READONLY));
    FormFile file;
    EXPECT_EQ(WriteTwoLines(file), 75);
    EXPECT_EQ(ReadBytes(kName), kOld);
    SetFileAttributesW(L"APPLY.FRM", FILE_ATTRIBUTE_NORMAL);
  }
  {
    SCOPED_TRACE("a directory of that name");
    ScratchDir dir;
    std::filesystem::create_directory(kName);
    FormFile file;
    EXPECT_EQ(WriteTwoLines(file), 75);
  }
  {
    SCOPED_TRACE("another process has the file open: no sharing");
    ScratchDir dir;
    WriteBytes(kName, kOld);
    HANDLE other =
        CreateFileW(L"APPLY.FRM", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    FormFile file;
    EXPECT_EQ(WriteTwoLines(file), 70);
    CloseHandle(other);
    EXPECT_EQ(ReadBytes(kName), kOld);
  }
  {
    SCOPED_TRACE("while the form is written nobody else may open it");
    ScratchDir dir;
    FormFile file;
    ASSERT_EQ(RunErrorNumber(file.Open(kName)), 0);
    ASSERT_EQ(RunErrorNumber(file.WriteLine("first")), 0);
    HANDLE other = CreateFileW(L"APPLY.FRM", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    EXPECT_EQ(RunErrorNumber(file.Close()), 0);
  }
  {
    SCOPED_TRACE("the directory is gone");
    ScratchDir dir;
    FormFile file;
    EXPECT_EQ(RunErrorNumber(file.Open("missing\\APPLY.FRM")), 76);
  }
}

}  // namespace
}  // namespace grelm
