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
  if (!IsOpen()) return kAccessDenied;
  buffer_.append(text);
  buffer_.append("\r\n");
  return WriteOut();
}

RunError FormFile::WriteOut() {
  while (!buffer_.empty()) {
    const SysResult written = files_.Write(fd_, buffer_.data(), buffer_.size());
    if (Interrupted(written.error)) continue;
    RunError error = RunError::None;
    if (written.Failed()) {
      error = WritingError(written.error);
    } else if (written.value == 0) {
      error = kNothingStored;
    }
    if (error != RunError::None) {
      Abandon();
      return error;
    }
    buffer_.erase(0, static_cast<std::size_t>(written.value));
  }
  return RunError::None;
}

RunError FormFile::Close() {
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
}

}  // namespace grelm
