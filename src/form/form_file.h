#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/run_error.h"
#include "form/file_layer.h"

namespace grelm {

// The error a failed call of the form file stands for, from the system's error number: one table
// for the opening, one for the writing and closing (each platform's form file).
RunError OpeningError(int error);
RunError WritingError(int error);

// The form file: opened for writing (created or replaced), written in whole lines, closed. Every
// operation gives RunError::None or what it failed with; after a failure the file is closed
// already and holds what was written before it.
//
// Lines go out kLinesAWrite at a time, and what is left at the close: a write a line was most of
// a run's system calls. A line handed over is in the file once the file is closed, so an end of
// the run between two lines (which closes the file) still leaves whole lines.
class FormFile {
 public:
  explicit FormFile(FileLayer& files = SystemFileLayer()) : files_(files) {}
  ~FormFile();
  FormFile(const FormFile&) = delete;
  FormFile& operator=(const FormFile&) = delete;

  // Creates `name`, or replaces what an existing file of that name holds. A failure leaves an
  // existing file untouched.
  RunError Open(const std::string& name);
  static constexpr std::size_t kLinesAWrite = 2;

  // `text` and CR LF: written with the line after it, or by the close.
  RunError WriteLine(std::string_view text);
  // Writes out what is buffered, makes it durable and closes; None at once when closed already, so
  // an end of the run may call it whatever state the file is in.
  RunError Close();

  bool IsOpen() const { return fd_ >= 0; }
  // After a failed WriteLine or Close: the line (counted from 1 since the open) that the failed
  // write had reached, its first byte not stored; 0 when the failure was not a line's write.
  std::size_t FailedLine() const { return failedLine_; }

 private:
  // The opening's steps (each platform's form file).
  struct Opening;

  RunError WriteOut();
  // Gives up the descriptor without a word: the failure being reported is the one that counts.
  void Abandon();
  // Makes a new file's name durable after its close (each platform's form file).
  RunError SyncDirectory();

  // Whether a call failed only because a signal came first, so that it is made again, and
  // whether a failed sync says only that a file other than a regular one has nothing to sync
  // (each platform's form file).
  static bool Interrupted(int error);
  static bool CannotSync(int error);
  template <typename Call>
  static SysResult Retrying(Call call) {
    SysResult result;
    do {
      result = call();
    } while (Interrupted(result.error));
    return result;
  }

  FileLayer& files_;
  int fd_ = -1;
  bool regular_ = true;
  bool created_ = false;  // the run made this file: its directory is synced after the close
  // Lines handed over but not yet written, and where each ends in it.
  std::string buffer_;
  std::vector<std::size_t> ends_;
  std::size_t linesOut_ = 0;  // lines written before those held
  std::size_t failedLine_ = 0;
};

}  // namespace grelm
