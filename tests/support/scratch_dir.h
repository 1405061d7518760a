#pragma once
// A fresh directory as the current one for the length of a test: runs write their form there.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace grelm::testing {

class ScratchDir {
 public:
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
  int home_ = -1;
};

}  // namespace grelm::testing
