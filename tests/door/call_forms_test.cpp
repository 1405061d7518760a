#include "door/call_forms.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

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
  std::vector<std::string> receipts;
  for (int call = 0; call < 3; ++call) {
    CallFormLayer layer(real, "forms/", 3, [] { return kCallTime; });
    EXPECT_EQ(layer.FormPath(), "");
    EXPECT_EQ(layer.Receipt(), "");
    ASSERT_EQ(WriteForm(layer, "call " + std::to_string(call)), RunError::None);
    EXPECT_TRUE(layer.FormClosed());
    paths.push_back(layer.FormPath());
    receipts.push_back(layer.Receipt());
    struct stat info {};
    ASSERT_EQ(stat(layer.Directory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"forms/20270102-090507-3/APPLY.FRM",
                                             "forms/20270102-090507-3-2/APPLY.FRM",
                                             "forms/20270102-090507-3-4/APPLY.FRM"}));
  // The receipt names the call's folder, as the office finds it.
  EXPECT_EQ(receipts,
            (std::vector<std::string>{"Your form has been received (receipt 20270102-090507-3).",
                                      "Your form has been received (receipt 20270102-090507-3-2).",
                                      "Your form has been received (receipt 20270102-090507-3-4)."}));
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

// What a run leaves in the forms directory: every file below it, by its path.
std::vector<std::string> Left(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    found.push_back(entry.path().lexically_relative(dir).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Another user's move in a forms directory everyone may write: right after the call's directory is
// made, it is renamed and a link to a directory of the mover's, or a directory of the mover's own,
// takes its name.
struct SwappingLayer : FileLayer {
  std::string forms;
  bool link = true;
  SysResult MkdirAt(int dir, const char* name, mode_t mode) override {
    const SysResult made = FileLayer::MkdirAt(dir, name, mode);
    if (!made.Failed()) {
      std::filesystem::rename(forms + "/" + name, forms + "/.moved");
      if (link) {
        std::filesystem::create_directory_symlink("../elsewhere", forms + "/" + name);
      } else {
        // Not this user's: the owner check must refuse it. Root's own is told by its mode.
        std::filesystem::create_directory(forms + "/" + name);
        std::filesystem::permissions(forms + "/" + name, std::filesystem::perms::all);
      }
    }
    return made;
  }
};

TEST(CallForms, AFolderSwappedAfterItWasMadeTakesNoForm) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a directory");
    ScratchDir dir;
    std::filesystem::create_directory("forms");
    std::filesystem::create_directory("elsewhere");
    SwappingLayer swapping;
    swapping.forms = "forms";
    swapping.link = link;
    CallFormLayer layer(swapping, "forms", 3, [] { return kCallTime; });
    EXPECT_EQ(WriteForm(layer), RunError::PathFileAccessError);
    EXPECT_FALSE(layer.FormClosed());
    layer.Discard();
    EXPECT_EQ(Left("elsewhere"), std::vector<std::string>{});
    // The moved directory is the run's own and empty; the name is the mover's and stays.
    EXPECT_EQ(Left("forms"), (std::vector<std::string>{".moved", "20270102-090507-3"}));
  }
}

TEST(CallForms, TheFolderIsTheOwnersWhateverTheUmask) {
  for (mode_t mask : {0277, 0377, 0777}) {
    SCOPED_TRACE(mask);
    ScratchDir dir;
    FileLayer real;
    CallFormLayer layer(real, ".", 4, [] { return kCallTime; });
    const mode_t before = umask(mask);
    const RunError written = WriteForm(layer);
    umask(before);
    ASSERT_EQ(written, RunError::None);
    EXPECT_TRUE(layer.FormClosed());
    struct stat info {};
    ASSERT_EQ(stat(layer.Directory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(layer.FormPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0600, 0600u);
    EXPECT_EQ(ReadBytes(layer.FormPath()), "line\r\n");
  }
}

// Every fault from the making of the folder to the last sync: no form, and once discarded nothing
// left in the forms directory. The calls as the layer makes them: fsync 1 the forms directory
// after the folder is made, 2 the form, 3 the folder after the form's close; close 1 the form.
TEST(CallForms, EveryFaultLeavesNothing) {
  struct Case {
    FileCall call;
    int error;
    int number;
    RunError expected;
  };
  const Case cases[] = {
      {FileCall::Mkdir, EACCES, 1, RunError::PathFileAccessError},
      {FileCall::Mkdir, ENOSPC, 1, RunError::TooManyFiles},
      {FileCall::Open, EMFILE, 2, RunError::TooManyFiles},  // the folder
      {FileCall::Open, ENOSPC, 3, RunError::TooManyFiles},  // the form
      {FileCall::Write, ENOSPC, 1, RunError::DiskFull},
      {FileCall::Write, EIO, 1, RunError::DeviceIoError},
      {FileCall::Fsync, EIO, 1, RunError::DeviceIoError},
      {FileCall::Fsync, EIO, 2, RunError::DeviceIoError},
      {FileCall::Fsync, EIO, 3, RunError::DeviceIoError},
      {FileCall::Fsync, ENOSPC, 2, RunError::DiskFull},
      {FileCall::Close, EIO, 1, RunError::DeviceIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call) * 1000 + c.number);
    ScratchDir dir;
    std::filesystem::create_directory("forms");
    FileLayer real;
    FaultyFileLayer faulty(real);
    faulty.Fail(c.call, c.error, c.number, 1);
    CallFormLayer layer(faulty, "forms", 5, [] { return kCallTime; });
    const RunError written = WriteForm(layer);
    EXPECT_EQ(written, c.expected);
    EXPECT_FALSE(layer.FormClosed());
    EXPECT_EQ(layer.Receipt(), "") << "no receipt for a form that is not on disk";
    layer.Discard();
    EXPECT_EQ(Left("forms"), std::vector<std::string>{});
  }
}

TEST(CallForms, EveryNameOfTheSecondTaken) {
  struct Taken : FileLayer {
    int made = 0;
    SysResult MkdirAt(int, const char*, mode_t) override {
      ++made;
      return {-1, EEXIST};
    }
  };
  ScratchDir dir;
  Taken taken;
  CallFormLayer layer(taken, ".", 7, [] { return kCallTime; });
  EXPECT_EQ(WriteForm(layer), RunError::TooManyFiles);
  EXPECT_EQ(taken.made, CallFormLayer::kMaxAttempts);
  EXPECT_EQ(layer.Fault(), "every folder name of 20270102-090507-7 is taken");
}

TEST(CallForms, TheTypicalRunWritesTheSameFormAsALocalRun) {
  ScratchDir dir;
  grelm::testing::InterviewRig rig;
  rig.Type(ReadBytes(std::filesystem::path(GRELM_TEST_DATA) / ".." / ".." / "docs" / "answers-example.txt"));
  FileLayer real;
  CallFormLayer layer(real, ".", 12, [] { return kCallTime; });
  // As the door ends: the receipt above the closing prompt.
  rig.h.run.PromptAtTheNormalEnd([&] { return layer.Receipt(); });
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
  EXPECT_TRUE(
      rig.Screen().ends_with("Vandrel, Zorva Admissions Administrator\n"
                             "Your form has been received (receipt 20270102-090507-12).\n"
                             "Hit any key to return to system\n"))
      << rig.Screen();
  EXPECT_EQ(rig.h.platform.closingKeys, 1);
}

}  // namespace
}  // namespace grelm::door
