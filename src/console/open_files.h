#pragma once
#include <functional>
#include <vector>

#include "console/run_error.h"

namespace grelm {

// Files open on behalf of the run. Every end of the run closes those still on the list; a file
// leaves the list when the token it was added with goes.
class OpenFiles {
 public:
  // Writes out what is buffered and closes; returns what the closing failed with.
  using Closer = std::function<RunError()>;

  class Token {
   public:
    Token() = default;
    Token(Token&& other) noexcept : files_(other.files_), id_(other.id_) { other.files_ = nullptr; }
    Token& operator=(Token&& other) noexcept {
      if (this != &other) {
        Release();
        files_ = other.files_;
        id_ = other.id_;
        other.files_ = nullptr;
      }
      return *this;
    }
    ~Token() { Release(); }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

   private:
    friend class OpenFiles;
    Token(OpenFiles* files, int id) : files_(files), id_(id) {}
    void Release() {
      if (files_) files_->Remove(id_);
      files_ = nullptr;
    }
    OpenFiles* files_ = nullptr;
    int id_ = 0;
  };

  [[nodiscard]] Token Add(Closer close) {
    entries_.push_back({nextId_, std::move(close)});
    return Token(this, nextId_++);
  }

  // Closes every file on the list, each even when an earlier one failed, and empties the list;
  // `failed` hears of each failure. Returns how many there were to close.
  template <typename Failed>
  std::size_t CloseAll(Failed failed) {
    std::vector<Entry> entries;
    entries.swap(entries_);
    for (Entry& entry : entries) {
      if (RunError error = entry.close(); error != RunError::None) failed(error);
    }
    return entries.size();
  }

 private:
  struct Entry {
    int id;
    Closer close;
  };
  void Remove(int id) {
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
  }

  std::vector<Entry> entries_;
  int nextId_ = 1;
};

}  // namespace grelm
