#include "office/form_sources.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "office/form_check.h"

#ifdef _WIN32
#include <io.h>
#else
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
    fd = open(source.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (source.walked ? O_NOFOLLOW : 0));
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

bool EndsInFrm(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string end = name.substr(name.size() - 4);
  return end[0] == '.' && (end[1] == 'F' || end[1] == 'f') && (end[2] == 'R' || end[2] == 'r') &&
         (end[3] == 'M' || end[3] == 'm');
}

std::string NameOf(const fs::path& path) {
#ifdef _WIN32
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
#else
  return path.filename().string();
#endif
}

std::string Joined(const std::string& shown, const std::string& name) {
  if (!shown.empty() && (shown.back() == '/'
#ifdef _WIN32
                         || shown.back() == '\\'
#endif
                         )) {
    return shown + name;
  }
  return shown + "/" + name;
}

}  // namespace

FormBytes ReadForm(const FormSource& source) {
  FormBytes out;
  if (source.Stdin()) {
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
    ReadAll(0, out);
    return out;
  }
  const int fd = OpenForm(source);
  if (fd < 0) {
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

void WalkForms(const FormSource& directory, const std::function<void(const FormSource&)>& form,
               const std::function<void(const std::string& shown, const std::string& reason)>& error) {
  // The names of the folder's forms and subfolders, packed one after the other: a door's forms
  // folder holds one subfolder a call, and this listing is all the walk keeps of it.
  std::string names;
  struct Entry {
    std::uint32_t at;
    std::uint32_t size;
    bool isDirectory;
  };
  std::vector<Entry> entries;
  std::error_code failure;
  fs::directory_iterator it(directory.path, failure);
  for (; !failure && it != fs::directory_iterator(); it.increment(failure)) {
    std::error_code typeFailure;
    const fs::file_type type = it->symlink_status(typeFailure).type();
    if (typeFailure) continue;  // gone since it was listed
    const bool isDirectory = type == fs::file_type::directory;
    const std::string name = NameOf(it->path());
    if (!isDirectory && !(type == fs::file_type::regular && EndsInFrm(name))) continue;
    entries.push_back(
        {static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(name.size()), isDirectory});
    names += name;
  }
  const auto nameOf = [&names](const Entry& e) { return std::string_view(names).substr(e.at, e.size); };
  if (failure) {
    error(directory.shown, failure.message());
    if (entries.empty()) return;
  }
  // A directory sorts as its name and "/": so the walk's paths come in byte order of the path.
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    const std::string_view x = nameOf(a), y = nameOf(b);
    const std::size_t n = std::min(x.size(), y.size());
    if (const int c = x.substr(0, n).compare(y.substr(0, n)); c != 0) return c < 0;
    const auto next = [n](std::string_view name, bool isDirectory) -> int {
      if (name.size() > n) return static_cast<unsigned char>(name[n]);
      return isDirectory ? '/' : -1;
    };
    return next(x, a.isDirectory) < next(y, b.isDirectory);
  });
  for (const Entry& entry : entries) {
    const std::string name(nameOf(entry));
#ifdef _WIN32
    fs::path path = directory.path / fs::path(std::u8string(name.begin(), name.end()));
#else
    fs::path path = directory.path / name;
#endif
    FormSource source{Joined(directory.shown, name), std::move(path), true};
    if (entry.isDirectory) {
      WalkForms(source, form, error);
    } else {
      form(source);
    }
  }
}

std::string BaseName(const std::string& shown) {
#ifdef _WIN32
  const std::size_t slash = shown.find_last_of("/\\");
#else
  const std::size_t slash = shown.rfind('/');
#endif
  return slash == std::string::npos ? shown : shown.substr(slash + 1);
}

}  // namespace grelm::office
