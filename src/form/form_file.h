#pragma once
#include <string>
#include <string_view>

#include "form/file_layer.h"

namespace grelm {

// The RunError code a failed call of the form file stands for: one table for the opening, one for
// the writing and closing (form_file.cpp).
int OpeningErrorCode(int error);
int WritingErrorCode(int error);

// The form file: opened for writing (created or replaced), written one whole line at a time,
// closed. Every operation gives 0 or the RunError code of its failure; after a failure the file
// is closed already and holds what was written before it.
class FormFile {
 public:
  explicit FormFile(FileLayer& files = SystemFileLayer()) : files_(files) {}
  ~FormFile();
  FormFile(const FormFile&) = delete;
  FormFile& operator=(const FormFile&) = delete;

  // Creates `name`, or replaces what an existing file of that name holds. A failure leaves an
  // existing file untouched.
  int Open(const std::string& name);
  // `text` and CR LF, written whole before this returns.
  int WriteLine(std::string_view text);
  // Writes out what is buffered, makes it durable and closes; 0 at once when closed already, so
  // an end of the run may call it whatever state the file is in.
  int Close();

  bool IsOpen() const { return fd_ >= 0; }

 private:
  int WriteOut();
  // Gives up the descriptor without a word: the failure being reported is the one that counts.
  void Abandon();
  int SyncDirectory();

  FileLayer& files_;
  int fd_ = -1;
  bool regular_ = true;
  bool created_ = false;  // the run made this file: its directory is synced after the close
  // Bytes handed over but not yet written; whole lines only, except after a short write.
  std::string buffer_;
};

}  // namespace grelm
