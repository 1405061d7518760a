#pragma once
#include <string>
#include <string_view>

#include "console/run_error.h"
#include "form/file_layer.h"

namespace grelm {

// The error a failed call of the form file stands for, from the system's error number: one table
// for the opening, one for the writing and closing (each platform's form file).
RunError OpeningError(int error);
RunError WritingError(int error);

// The form file: opened for writing (created or replaced), written one whole line at a time,
// closed. Every operation gives RunError::None or what it failed with; after a failure the file
// is closed already and holds what was written before it.
class FormFile {
 public:
  explicit FormFile(FileLayer& files = SystemFileLayer()) : files_(files) {}
  ~FormFile();
  FormFile(const FormFile&) = delete;
  FormFile& operator=(const FormFile&) = delete;

  // Creates `name`, or replaces what an existing file of that name holds. A failure leaves an
  // existing file untouched.
  RunError Open(const std::string& name);
  // `text` and CR LF, written whole before this returns.
  RunError WriteLine(std::string_view text);
  // Writes out what is buffered, makes it durable and closes; None at once when closed already, so
  // an end of the run may call it whatever state the file is in.
  RunError Close();

  bool IsOpen() const { return fd_ >= 0; }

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
  // Bytes handed over but not yet written; whole lines only, except after a short write.
  std::string buffer_;
};

}  // namespace grelm
