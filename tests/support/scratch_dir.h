#pragma once
// A fresh directory as the current one for the length of a test: runs write their form there.
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace grelm::testing {

class ScratchDir {
 public:
#ifdef _WIN32
  // No mkdtemp or fchdir here: a name of the process and a count, and the way back by its path.
  ScratchDir() : home_(std::filesystem::current_path()) {
    static int count = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("grelm-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count)))
                .string();
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(home_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
#else
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "grelm-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(std::strerror(errno));
    path_ = pattern;
    // Held open so the way back works even when a test removed the directory it stood in.
    home_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (chdir(path_.c_str()) != 0) throw std::runtime_error(std::strerror(errno));
  }
  ~ScratchDir() {
    if (fchdir(home_) != 0) std::perror("fchdir");
    close(home_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
#endif
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }

  // The names of the files the run left here.
  std::string Files() const {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      if (!names.empty()) names += ' ';
      names += entry.path().filename().string();
    }
    return names;
  }

 private:
  std::string path_;
#ifdef _WIN32
  std::filesystem::path home_;
#else
  int home_ = -1;
#endif
};

}  // namespace grelm::testing
