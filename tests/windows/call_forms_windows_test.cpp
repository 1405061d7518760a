// The door's call folder on Windows: made inside the forms directory's handle with an owner-only
// descriptor, opened as a handle whose owner and DACL are checked, the form made relative to it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/call_forms.h"
#include "form/form_file.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace grelm {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;

door::LocalTime Noon() { return {2026, 9, 14, 12, 0, 0}; }

// Makes the call's folder as CreateDirectoryW does without a descriptor: it inherits the forms
// directory's entries, which let others in.
class InheritingMkdir : public FileLayer {
 public:
  SysResult MkdirAt(int dir, const char* name, mode_t) override {
    wchar_t path[MAX_PATH] = {};
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dir));
    if (GetFinalPathNameByHandleW(handle, path, MAX_PATH, 0) == 0)
      return {-1, static_cast<int>(GetLastError())};
    const std::wstring full = std::wstring(path) + L"\\" + std::filesystem::path(name).wstring();
    if (!CreateDirectoryW(full.c_str(), nullptr)) return {-1, static_cast<int>(GetLastError())};
    return {0, 0};
  }
};

TEST(WindowsCallForms, TheFormGoesIntoAnOwnerOnlyFolderOfItsOwn) {
  ScratchDir dir;
  std::filesystem::create_directory("forms");
  FileLayer system;
  door::CallFormLayer forms(system, "forms", 3, Noon);
  {
    FormFile file(forms);
    ASSERT_EQ(file.Open("APPLY.FRM"), RunError::None);
    ASSERT_EQ(file.WriteLine("first"), RunError::None);
    ASSERT_EQ(file.Close(), RunError::None);
  }
  EXPECT_TRUE(forms.FormClosed());
  EXPECT_EQ(forms.FormPath(), "forms/20260914-120000-3/APPLY.FRM");
  EXPECT_EQ(ReadBytes("forms/20260914-120000-3/APPLY.FRM"), "first\r\n");
  // The folder as its handle shows it: this user's, no one else's to enter.
  const SysResult opened = system.Open("forms/20260914-120000-3", 0, 0);
  ASSERT_FALSE(opened.Failed()) << opened.error;
  struct stat info {};
  ASSERT_FALSE(system.Fstat(static_cast<int>(opened.value), info).Failed());
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700);
  EXPECT_EQ(info.st_uid, system.EffectiveUser());
  system.Close(static_cast<int>(opened.value));
}

TEST(WindowsCallForms, AFolderOthersMayEnterIsRefusedAndNothingIsWritten) {
  ScratchDir dir;
  std::filesystem::create_directory("forms");
  InheritingMkdir inheriting;
  door::CallFormLayer forms(inheriting, "forms", 3, Noon);
  {
    FormFile file(forms);
    EXPECT_EQ(file.Open("APPLY.FRM"), RunError::PathFileAccessError);
  }
  EXPECT_FALSE(forms.FormClosed());
  EXPECT_FALSE(std::filesystem::exists("forms/20260914-120000-3/APPLY.FRM"));
}

TEST(WindowsCallForms, ATakenNameGoesOnToTheNextAndADiscardedFormLeavesNothing) {
  ScratchDir dir;
  std::filesystem::create_directories("forms/20260914-120000-3");
  FileLayer system;
  door::CallFormLayer forms(system, "forms", 3, Noon);
  {
    FormFile file(forms);
    ASSERT_EQ(file.Open("APPLY.FRM"), RunError::None);
    ASSERT_EQ(file.WriteLine("first"), RunError::None);
  }
  EXPECT_EQ(forms.Directory(), "forms/20260914-120000-3-2");
  forms.Discard();
  EXPECT_FALSE(std::filesystem::exists("forms/20260914-120000-3-2"));
  EXPECT_TRUE(std::filesystem::exists("forms/20260914-120000-3"));
}

// Names that would reach out of the folder are never made relative to it.
TEST(WindowsCallForms, OnlyANameInTheFolderItselfIsOpened) {
  ScratchDir dir;
  FileLayer system;
  const SysResult here = system.Open(".", 0, 0);
  ASSERT_FALSE(here.Failed());
  for (const char* name : {"..\\APPLY.FRM", "../APPLY.FRM", "sub\\APPLY.FRM", "C:APPLY.FRM", ".."}) {
    EXPECT_EQ(system.OpenAt(static_cast<int>(here.value), name, CREATE_NEW, 0).error, ERROR_INVALID_NAME)
        << name;
  }
  system.Close(static_cast<int>(here.value));
}

}  // namespace
}  // namespace grelm
