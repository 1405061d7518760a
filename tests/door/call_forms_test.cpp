#include "door/call_forms.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "form/form_file.h"
#include "interview/interview_rig.h"
#include "support/faulty_file_layer.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace grelm::door {
namespace {

using grelm::testing::ReadBytes;
using grelm::testing::ScratchDir;

const LocalTime kCallTime{2027, 1, 2, 9, 5, 7};

TEST(CallForms, DirectoryNames) {
  EXPECT_EQ(CallDirectoryName(kCallTime, 3, 1), "20270102-090507-3");
  EXPECT_EQ(CallDirectoryName(kCallTime, 3, 2), "20270102-090507-3-2");
  EXPECT_EQ(CallDirectoryName({1999, 12, 31, 23, 59, 59}, 65535, 10), "19991231-235959-65535-10");
}

RunError WriteForm(FileLayer& layer, std::string_view line = "line") {
  FormFile form(layer);
  if (RunError error = form.Open("APPLY.FRM"); error != RunError::None) return error;
  if (RunError error = form.WriteLine(line); error != RunError::None) return error;
  return form.Close();
}

TEST(CallForms, EachCallGetsADirectoryOfItsOwn) {
  ScratchDir dir;
  std::filesystem::create_directory("forms");
  // Something else already has the third name: it is passed over, not touched.
  grelm::testing::WriteBytes("forms/20270102-090507-3-3", "planted");
  FileLayer real;
  std::vector<std::string> paths;
  for (int call = 0; call < 3; ++call) {
    CallFormLayer layer(real, "forms/", 3, [] { return kCallTime; });
    EXPECT_EQ(layer.FormPath(), "");
    ASSERT_EQ(WriteForm(layer, "call " + std::to_string(call)), RunError::None);
    EXPECT_TRUE(layer.FormClosed());
    paths.push_back(layer.FormPath());
    struct stat info {};
    ASSERT_EQ(stat(layer.Directory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"forms/20270102-090507-3/APPLY.FRM",
                                             "forms/20270102-090507-3-2/APPLY.FRM",
                                             "forms/20270102-090507-3-4/APPLY.FRM"}));
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(ReadBytes(paths[static_cast<std::size_t>(call)]), "call " + std::to_string(call) + "\r\n");
  }
  EXPECT_EQ(ReadBytes("forms/20270102-090507-3-3"), "planted");
}

TEST(CallForms, NothingIsMadeUntilTheFormIsOpened) {
  ScratchDir dir;
  FileLayer real;
  {
    CallFormLayer layer(real, ".", 1, [] { return kCallTime; });
  }
  EXPECT_EQ(dir.Files(), "");
}

TEST(CallForms, FailuresAreTheFormsOwn) {
  ScratchDir dir;
  FileLayer real;
  {
    // A forms directory that is not there: the form's open fails as for a missing directory.
    CallFormLayer layer(real, "missing", 1, [] { return kCallTime; });
    EXPECT_EQ(WriteForm(layer), RunError::PathNotFound);
    EXPECT_FALSE(layer.FormClosed());
  }
  {
    FaultyFileLayer faulty(real);
    faulty.Fail(FileCall::Mkdir, EACCES);
    CallFormLayer layer(faulty, ".", 1, [] { return kCallTime; });
    EXPECT_EQ(WriteForm(layer), RunError::PathFileAccessError);
  }
  {
    // A write that fails leaves the file abandoned: no form was written.
    FaultyFileLayer faulty(real);
    faulty.Fail(FileCall::Write, ENOSPC);
    CallFormLayer layer(faulty, ".", 2, [] { return kCallTime; });
    EXPECT_EQ(WriteForm(layer), RunError::DiskFull);
    EXPECT_FALSE(layer.FormClosed());
    EXPECT_EQ(layer.FormPath(), "./20270102-090507-2/APPLY.FRM");
  }
}

TEST(CallForms, TheTypicalRunWritesTheSameFormAsALocalRun) {
  ScratchDir dir;
  grelm::testing::InterviewRig rig;
  rig.Type(ReadBytes(std::filesystem::path(GRELM_TEST_DATA) / ".." / ".." / "docs" / "answers-example.txt"));
  FileLayer real;
  CallFormLayer layer(real, ".", 12, [] { return kCallTime; });
  RunExit exit = rig.Drive([&](Console& console, grelm::Run& run, ApplicationRecord& record) {
    RunInterview(console, run, record, layer);
  });
  EXPECT_EQ(exit.status, 0);
  EXPECT_FALSE(exit.cutFiles);
  ASSERT_TRUE(layer.FormClosed());
  EXPECT_EQ(layer.FormPath(), "./20270102-090507-12/APPLY.FRM");
  EXPECT_EQ(ReadBytes(layer.FormPath()),
            ReadBytes(std::filesystem::path(GRELM_TEST_DATA) / "golden" / "new_applicant.frm"));
  EXPECT_FALSE(std::filesystem::exists("APPLY.FRM"));
}

}  // namespace
}  // namespace grelm::door
