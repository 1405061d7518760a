#include "office/form_sources.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/ascii.h"
#include "form/form_layout.h"
#include "office/form_check.h"

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace grelm::office {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
int OpenForm(const FormSource& source) { return _wopen(source.path.c_str(), _O_RDONLY | _O_BINARY); }
long ReadSome(int fd, char* into, std::size_t count) { return _read(fd, into, static_cast<unsigned>(count)); }
void CloseForm(int fd) { _close(fd); }
bool Regular(int fd) {
  struct _stat64 status;
  return _fstat64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
}
#else
// Non-blocking: a FIFO that has no writer does not hold the open up (and is then refused).
int OpenForm(const FormSource& source) {
  int fd;
  do {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (source.walked ? O_NOFOLLOW : 0);
    fd = source.folder >= 0 ? openat(source.folder, source.path.c_str(), flags)
                            : open(source.path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
long ReadSome(int fd, char* into, std::size_t count) {
  ssize_t got;
  do {
    got = read(fd, into, count);
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}
void CloseForm(int fd) { close(fd); }
bool Regular(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}
#endif

// Reads up to the limit, and one byte more to tell whether the file goes on.
void ReadAll(int fd, FormBytes& out) {
  out.bytes.resize(kReadLimit + 1);
  std::size_t have = 0;
  while (have < out.bytes.size()) {
    const long got = ReadSome(fd, out.bytes.data() + have, out.bytes.size() - have);
    if (got < 0) {
      out.error = std::strerror(errno);
      break;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  out.cut = have > kReadLimit;
  out.bytes.resize(std::min(have, kReadLimit));
}

std::string TypeName(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    default:
      return "not a regular file";
  }
}

bool EndsInFrm(std::string_view name) { return EndsWithNoCase(name, ".FRM"); }

std::string Joined(const std::string& shown, std::string_view name) {
  std::string path = shown;
  if (path.empty() || !(path.back() == '/'
#ifdef _WIN32
                        || path.back() == '\\'
#endif
                        )) {
    path += '/';
  }
  path += name;
  return path;
}

// A growing array of plain values in one block that realloc can move without a copy (mremap):
// a folder of 100,000 forms never holds its listing twice while it grows, and the pages of its
// capacity that it has not filled yet take no memory.
template <typename T>
class Packed {
 public:
  Packed() = default;
  Packed(const Packed&) = delete;
  Packed& operator=(const Packed&) = delete;
  Packed(Packed&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  ~Packed() { std::free(data_); }

  void Append(const T* values, std::size_t count) {
    if (size_ + count > capacity_) {
      std::size_t capacity = std::max<std::size_t>({64, capacity_ * 2, size_ + count});
      // Past a few pages, straight to a block of its own (glibc maps those above 128 KiB): no
      // trail of freed heap blocks behind a growing listing, and realloc then moves it by mremap.
      if (capacity * sizeof(T) > 16 * 1024) capacity = std::max(capacity, (160 * 1024) / sizeof(T));
      void* grown = std::realloc(data_, capacity * sizeof(T));
      if (grown == nullptr) throw std::bad_alloc();
      data_ = static_cast<T*>(grown);
      capacity_ = capacity;
    }
    std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
  }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// What the walk keeps of one folder: the names of its forms and subfolders, packed one after the
// other, each ended by a NUL (a form's without its ".FRM"), and where each begins, with its kind
// and the case of its ".FRM" in the top bits. A door's forms folder holds a subfolder a call:
// about eleven bytes each.
class Listing {
 public:
  enum Kind : std::uint32_t { Form = 0, Folder = 1, Unexamined = 2 };

  // False when the folder holds more names than a listing can (128 MiB of them).
  bool Add(Kind kind, std::string_view name) {
    std::uint32_t bits = kind << kKindShift;
    if (kind == Form) {
      for (int i = 0; i < 3; ++i) {
        if (name[name.size() - 3 + static_cast<std::size_t>(i)] >= 'a') bits |= 1u << (kCaseShift + i);
      }
      name.remove_suffix(4);
    }
    if (names_.size() + name.size() + 1 > kOffsetMask) return false;
    const std::uint32_t at = static_cast<std::uint32_t>(names_.size()) | bits;
    names_.Append(name.data(), name.size());
    names_.Append("", 1);
    starts_.Append(&at, 1);
    return true;
  }

  // A folder sorts as its name and "/": so the walk's paths come in byte order of the path.
  void Sort() {
    std::sort(starts_.begin(), starts_.end(), [this](std::uint32_t a, std::uint32_t b) {
      const std::string x = NameAt(a), y = NameAt(b);
      const std::size_t n = std::min(x.size(), y.size());
      if (const int c = x.compare(0, n, y, 0, n); c != 0) return c < 0;
      const auto next = [n](const std::string& name, bool folder) -> int {
        if (name.size() > n) return static_cast<unsigned char>(name[n]);
        return folder ? '/' : -1;
      };
      return next(x, KindAt(a) == Folder) < next(y, KindAt(b) == Folder);
    });
  }

  std::size_t size() const { return starts_.size(); }
  std::string Name(std::size_t i) const { return NameAt(starts_.data()[i]); }
  Kind KindOf(std::size_t i) const { return KindAt(starts_.data()[i]); }

 private:
  static constexpr int kKindShift = 30;
  static constexpr int kCaseShift = 27;
  static constexpr std::uint32_t kOffsetMask = (1u << kCaseShift) - 1;

  std::string NameAt(std::uint32_t at) const {
    std::string name(names_.data() + (at & kOffsetMask));
    if (KindAt(at) == Form) {
      name += '.';
      for (int i = 0; i < 3; ++i) {
        const bool lower = ((at >> (kCaseShift + i)) & 1u) != 0;
        name += static_cast<char>(lower ? "frm"[i] : "FRM"[i]);
      }
    }
    return name;
  }
  static Kind KindAt(std::uint32_t at) { return static_cast<Kind>(at >> kKindShift); }

  Packed<char> names_;
  Packed<std::uint32_t> starts_;
};

}  // namespace

FormBytes ReadForm(const FormSource& source) {
  FormBytes out;
  const int fd = OpenForm(source);
  if (fd < 0) {
    out.gone = source.walked && errno == ENOENT;
    out.error = std::strerror(errno);
    return out;
  }
  if (!Regular(fd)) {
    out.error = "not a regular file";
  } else {
    ReadAll(fd, out);
  }
  CloseForm(fd);
  return out;
}

FormStream::FormStream()
    : read_([](char* into, std::size_t size) {
#ifdef _WIN32
        _setmode(0, _O_BINARY);
#endif
        return ReadSome(0, into, size);
      }) {
}

bool FormStream::Fill() {
  if (end_) return false;
  constexpr std::size_t kChunk = 64 * 1024;
  const std::size_t have = buffer_.size();
  buffer_.resize(have + kChunk);
  const long got = read_(buffer_.data() + have, kChunk);
  buffer_.resize(have + static_cast<std::size_t>(std::max(got, 0L)));
  if (got < 0) error_ = std::strerror(errno);
  if (got <= 0) end_ = true;
  return got > 0;
}

std::size_t FormStream::NextStart(bool& known) const {
  const std::string_view header = kFormHeader[0];
  known = true;
  for (std::size_t lf = buffer_.find('\n'); lf != std::string::npos; lf = buffer_.find('\n', lf + 1)) {
    const std::size_t at = lf + 1;
    const std::string_view rest = std::string_view(buffer_).substr(at);
    if (rest.size() <= header.size()) {
      // Too few bytes yet to tell, unless they already differ.
      if (!end_ && header.substr(0, rest.size()) == rest) known = false;
      if (end_ && rest == header) return at;
      continue;
    }
    if (rest.substr(0, header.size()) == header &&
        (rest[header.size()] == '\r' || rest[header.size()] == '\n'))
      return at;
  }
  return std::string::npos;
}

bool FormStream::Next(Form& form) {
  if (end_ && buffer_.empty() && given_ > 0) return false;
  form = Form{};
  form.line = line_;
  // Past the reader's limit only the start is kept, and the rest passed over to the next form.
  bool cut = false;
  std::size_t start = std::string::npos;
  for (;;) {
    bool known = true;
    start = NextStart(known);
    if (start != std::string::npos || (end_ && known)) break;
    if (!cut && buffer_.size() > kReadLimit + kFormHeader[0].size() + 2) {
      form.bytes.bytes = buffer_.substr(0, kReadLimit);
      cut = true;
    }
    if (cut) {
      // Keep the last line's start, which may yet be a header.
      const std::size_t lf = buffer_.rfind('\n');
      const std::size_t drop = lf == std::string::npos ? buffer_.size() : lf;
      line_ += static_cast<int>(std::count(buffer_.begin(), buffer_.begin() + static_cast<long>(drop), '\n'));
      buffer_.erase(0, drop);
    }
    if (!Fill() && end_ && !error_.empty()) break;
  }
  const std::size_t size = start == std::string::npos ? buffer_.size() : start;
  if (cut) {
    form.bytes.cut = true;
  } else {
    form.bytes.cut = size > kReadLimit;
    form.bytes.bytes = buffer_.substr(0, std::min(size, kReadLimit));
  }
  form.bytes.error = error_;
  line_ += static_cast<int>(std::count(buffer_.begin(), buffer_.begin() + static_cast<long>(size), '\n'));
  buffer_.erase(0, size);
  form.several = start != std::string::npos || given_ > 0;
  ++given_;
  if (!error_.empty()) {
    buffer_.clear();
    end_ = true;
  }
  return true;
}

Argument Classify(const std::string& argument) {
  Argument result;
  result.source.shown = argument;
  if (argument == "-") return result;
  result.source.path = fs::path(argument);
  std::error_code error;
  const fs::file_status status = fs::status(result.source.path, error);
  if (error) {
    result.kind = Argument::Kind::Unreadable;
    result.error = error.message();
    return result;
  }
  if (status.type() == fs::file_type::directory) {
    result.kind = Argument::Kind::Directory;
  } else if (status.type() != fs::file_type::regular) {
    result.kind = Argument::Kind::Unreadable;
    result.error = TypeName(status.type()) + ", not a form's file";
  }
  return result;
}

#ifdef _WIN32
namespace {

std::string NameOf(const fs::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

void WalkFolder(const FormSource& directory, const std::function<void(const FormSource&)>& form,
                const std::function<void(const std::string& shown, const std::string& reason)>& error) {
  Listing listing;
  std::error_code failure;
  fs::directory_iterator it(directory.path, failure);
  for (; !failure && it != fs::directory_iterator(); it.increment(failure)) {
    std::error_code typeFailure;
    const fs::file_type type = it->symlink_status(typeFailure).type();
    const std::string name = NameOf(it->path());
    if (typeFailure) {
      if (typeFailure != std::errc::no_such_file_or_directory) listing.Add(Listing::Unexamined, name);
      continue;
    }
    if (type == fs::file_type::directory) {
      listing.Add(Listing::Folder, name);
    } else if (type == fs::file_type::regular && EndsInFrm(name)) {
      listing.Add(Listing::Form, name);
    }
  }
  if (failure) error(directory.shown, failure.message());
  listing.Sort();
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const std::string name = listing.Name(i);
    FormSource source{Joined(directory.shown, name),
                      directory.path / fs::path(std::u8string(name.begin(), name.end())), true};
    switch (listing.KindOf(i)) {
      case Listing::Folder:
        WalkFolder(source, form, error);
        break;
      case Listing::Form:
        form(source);
        break;
      case Listing::Unexamined: {
        std::error_code typeFailure;
        (void)fs::symlink_status(source.path, typeFailure);
        if (typeFailure && typeFailure != std::errc::no_such_file_or_directory)
          error(source.shown, typeFailure.message());
        break;
      }
    }
  }
}

}  // namespace

void WalkForms(const FormSource& directory, const std::function<void(const FormSource&)>& form,
               const std::function<void(const std::string& shown, const std::string& reason)>& error) {
  WalkFolder(directory, form, error);
}
#else
namespace {

// The walk down one tree. Each folder below the top is opened in its parent by name, so no path
// grows with the depth; at most kWalkDescriptors of them are held (the top and the deepest), a
// folder whose descriptor was given up is opened again from its nearest held ancestor, and its
// identity checked against the one listed.
class TreeWalk {
 public:
  using FormCall = std::function<void(const FormSource&)>;
  using ErrorCall = std::function<void(const std::string& shown, const std::string& reason)>;
  TreeWalk(const FormCall& form, const ErrorCall& error) : form_(form), error_(error) {}
  ~TreeWalk() {
    for (Folder& folder : folders_) Release(folder);
  }

  void Run(const FormSource& top) {
    int fd;
    do {
      fd = open(top.path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      error_(top.shown, std::strerror(errno));
      return;
    }
    shown_ = top.shown;
    if (!Enter(fd, "", shown_.size())) return;
    while (!folders_.empty()) {
      const std::size_t depth = folders_.size() - 1;
      if (folders_[depth].next == folders_[depth].listing.size()) {
        Release(folders_[depth]);
        folders_.pop_back();
        continue;
      }
      const std::size_t i = folders_[depth].next++;
      if (!Reopen(depth)) continue;
      Folder& folder = folders_[depth];
      const std::string name = folder.listing.Name(i);
      shown_.resize(folder.shownSize);
      const std::string shown = Joined(shown_, name);
      switch (folder.listing.KindOf(i)) {
        case Listing::Form:
          form_(FormSource{shown, fs::path(name), true, folder.fd});
          break;
        case Listing::Unexamined: {
          struct stat status;
          if (fstatat(folder.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT)
            error_(shown, std::strerror(errno));
          break;
        }
        case Listing::Folder: {
          const int child = OpenIn(folder.fd, name);
          if (child < 0) {
            if (errno != ENOENT) error_(shown, std::strerror(errno));
            break;
          }
          shown_ = shown;
          Enter(child, name, shown_.size());
          break;
        }
      }
    }
  }

 private:
  struct Folder {
    std::string name;  // in its parent; empty for the top, which stays open
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t shownSize = 0;  // the length of its path in shown_
    Listing listing;
    std::size_t next = 0;
    int fd = -1;
  };

  static int OpenIn(int parent, std::string_view name) {
    const std::string z(name);
    int fd;
    do {
      fd = openat(parent, z.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }

  // Lists the folder `fd` opened and makes it the deepest; false when it cannot be listed.
  bool Enter(int fd, std::string_view name, std::size_t shownSize) {
    Folder folder;
    folder.name = name;
    folder.shownSize = shownSize;
    folder.fd = fd;
    ++held_;
    // One descriptor more while the listing reads it: the limit holds with it.
    Spare(kWalkDescriptors - 1);
    struct stat status;
    if (fstat(fd, &status) != 0) {
      error_(shown_, std::strerror(errno));
      Release(folder);
      return false;
    }
    // A listing cut short by an error still leads to what it holds.
    if (!List(fd, folder.listing)) error_(shown_, std::strerror(errno));
    folder.device = status.st_dev;
    folder.inode = status.st_ino;
    folder.listing.Sort();
    folders_.push_back(std::move(folder));
    return true;
  }

  // Reads the names of a folder's forms and subfolders. An entry whose kind the listing does
  // not give is examined; one that cannot be is kept, to be reported in its place.
  bool List(int fd, Listing& listing) {
    const int copy = dup(fd);
    if (copy < 0) return false;
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
      const int saved = errno;
      close(copy);
      errno = saved;
      return false;
    }
    bool ok = true;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) {
        ok = errno == 0;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat status;
        if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT && !listing.Add(Listing::Unexamined, name)) {
            errno = ENOMEM;
            ok = false;
            break;
          }
          continue;
        }
        type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      const bool kept = type == DT_DIR   ? listing.Add(Listing::Folder, name)
                        : type == DT_REG ? !EndsInFrm(name) || listing.Add(Listing::Form, name)
                                         : true;
      if (!kept) {
        errno = ENOMEM;
        ok = false;
        break;
      }
    }
    const int saved = errno;
    closedir(dir);
    errno = saved;
    return ok;
  }

  // Makes sure folder `depth` is open: from its nearest held ancestor, down through the names.
  bool Reopen(std::size_t depth) {
    if (folders_[depth].fd >= 0) return true;
    std::size_t from = depth;
    while (folders_[from].fd < 0) --from;  // the top is always held
    for (std::size_t k = from + 1; k <= depth; ++k) {
      Folder& folder = folders_[k];
      const int fd = OpenIn(folders_[k - 1].fd, folder.name);
      struct stat status;
      const bool same = fd >= 0 && fstat(fd, &status) == 0 && status.st_dev == folder.device &&
                        status.st_ino == folder.inode;
      if (!same) {
        const int failure = fd < 0 ? errno : 0;
        if (fd >= 0) close(fd);
        if (failure != ENOENT) {
          error_(shown_.substr(0, folder.shownSize),
                 failure != 0 ? std::strerror(failure) : "replaced while it was read");
        }
        while (folders_.size() > k) {
          Release(folders_.back());
          folders_.pop_back();
        }
        return false;
      }
      folder.fd = fd;
      ++held_;
      Spare(kWalkDescriptors, k);
    }
    return true;
  }

  // Gives up the shallowest descriptors beyond `limit`, but the top's, the deepest folder's and
  // those of folders `keep` - 1 and after (a reopening's way down).
  void Spare(int limit, std::size_t keep = SIZE_MAX) {
    for (std::size_t k = 1; held_ > limit && k + 1 < folders_.size() && k + 1 < keep; ++k) {
      if (folders_[k].fd >= 0) Release(folders_[k]);
    }
  }

  void Release(Folder& folder) {
    if (folder.fd < 0) return;
    close(folder.fd);
    folder.fd = -1;
    --held_;
  }

  const FormCall& form_;
  const ErrorCall& error_;
  std::vector<Folder> folders_;
  std::string shown_;  // the path of the deepest folder entered, as shown
  int held_ = 0;
};

}  // namespace

void WalkForms(const FormSource& directory, const std::function<void(const FormSource&)>& form,
               const std::function<void(const std::string& shown, const std::string& reason)>& error) {
  TreeWalk(form, error).Run(directory);
}
#endif

std::string BaseName(const std::string& shown) {
#ifdef _WIN32
  const std::size_t slash = shown.find_last_of("/\\");
#else
  const std::size_t slash = shown.rfind('/');
#endif
  return slash == std::string::npos ? shown : shown.substr(slash + 1);
}

}  // namespace grelm::office
