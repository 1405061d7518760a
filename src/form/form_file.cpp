// The form file's writing and closing, the same on every platform; the opening, the error
// tables and the few answers that tell the platforms apart are each platform's form file.
#include "form/form_file.h"

namespace grelm {

namespace {

// Nothing was stored although bytes were handed over: the medium has no room left.
constexpr RunError kNothingStored = RunError::DiskFull;
constexpr RunError kAccessDenied = RunError::PathFileAccessError;

}  // namespace

FormFile::~FormFile() { Abandon(); }

RunError FormFile::WriteLine(std::string_view text) {
  failedLine_ = 0;
  if (!IsOpen()) return kAccessDenied;
  buffer_.append(text);
  buffer_.append("\r\n");
  ends_.push_back(buffer_.size());
  if (ends_.size() < kLinesAWrite) return RunError::None;
  return WriteOut();
}

RunError FormFile::WriteOut() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const SysResult written = files_.Write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (Interrupted(written.error)) continue;
    RunError error = RunError::None;
    if (written.Failed()) {
      error = WritingError(written.error);
    } else if (written.value == 0) {
      error = kNothingStored;
    }
    if (error != RunError::None) {
      // The lines stored whole come before the one that failed.
      std::size_t whole = 0;
      while (whole < ends_.size() && ends_[whole] <= done) ++whole;
      failedLine_ = linesOut_ + whole + 1;
      Abandon();
      return error;
    }
    done += static_cast<std::size_t>(written.value);
  }
  linesOut_ += ends_.size();
  buffer_.clear();
  ends_.clear();
  return RunError::None;
}

RunError FormFile::Close() {
  failedLine_ = 0;
  if (!IsOpen()) return RunError::None;
  if (RunError error = WriteOut(); error != RunError::None) return error;
  if (SysResult r = Retrying([&] { return files_.Fsync(fd_); }); r.Failed()) {
    // What a FIFO or a device took is gone on its way already.
    if (regular_ || !CannotSync(r.error)) {
      const RunError error = WritingError(r.error);
      Abandon();
      return error;
    }
  }
  const SysResult closed = files_.Close(fd_);
  fd_ = -1;
  // After an interrupted close the descriptor is released all the same, and the data is synced.
  if (closed.Failed() && !Interrupted(closed.error)) return WritingError(closed.error);
  if (created_) {
    created_ = false;
    return SyncDirectory();
  }
  return RunError::None;
}

void FormFile::Abandon() {
  if (fd_ >= 0) files_.Close(fd_);
  fd_ = -1;
  created_ = false;
  buffer_.clear();
  ends_.clear();
  linesOut_ = 0;
}

}  // namespace grelm
