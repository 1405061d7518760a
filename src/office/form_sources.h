#pragma once
// Where the forms come from: files named on the command line, standard input, and every .FRM file
// below a directory. Nothing here waits on a FIFO or follows a link inside a directory.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace grelm::office {

// A form's file: as the messages and the output name it, and as it is opened.
struct FormSource {
  std::string shown;           // the path as given, or the directory as given and the names below it
  std::filesystem::path path;  // empty for standard input; below a walked folder, the name in it
  bool walked = false;         // found in a directory: a link there is not followed
  int folder = -1;             // the walked folder's descriptor that `path` is opened in, or -1
  bool Stdin() const { return shown == "-"; }
};

// The start of a file's contents, up to the reader's limit.
struct FormBytes {
  std::string bytes;
  bool cut = false;   // the file goes on beyond `bytes`
  std::string error;  // the system's reason when the file cannot be read; empty otherwise
  bool gone = false;  // a walked file removed since its folder was listed: no error, no form
};

// Reads the form's file `source` names (standard input is a FormStream).
FormBytes ReadForm(const FormSource& source);

// The forms of one stream, back to back (forms pasted into one mail): a new form begins at a line,
// after the first, that reads as header line 1.
class FormStream {
 public:
  // `read` fills up to `size` bytes and gives their number, 0 at the end, or -1 on an error.
  using Reader = std::function<long(char* into, std::size_t size)>;
  explicit FormStream(Reader read) : read_(std::move(read)) {}
  // Standard input.
  FormStream();

  struct Form {
    FormBytes bytes;
    int line = 1;          // where it begins in the stream, counted from 1
    bool several = false;  // the stream holds more than one form
  };
  // The next form; false after the last. An empty stream is one empty form.
  bool Next(Form& form);

 private:
  // Where a form begins in buffer_ after its first line, or npos; `known` false when the
  // buffer's end leaves it open.
  std::size_t NextStart(bool& known) const;
  bool Fill();

  Reader read_;
  std::string buffer_;
  std::string error_;
  int line_ = 1;
  int given_ = 0;
  bool end_ = false;
};

// What a command-line argument names.
struct Argument {
  enum class Kind { Form, Directory, Unreadable } kind = Kind::Form;
  FormSource source;
  std::string error;  // why it cannot be read
};
Argument Classify(const std::string& argument);

// Calls `form` for every regular file below `directory` whose name ends in .FRM in any case, in
// byte order of the path, without following links; `error` for every folder or entry that cannot
// be examined, the rest still walked. An entry removed since its folder was listed is passed over.
// However deep the tree, the walk holds at most kWalkDescriptors folders open.
inline constexpr int kWalkDescriptors = 16;
void WalkForms(const FormSource& directory, const std::function<void(const FormSource&)>& form,
               const std::function<void(const std::string& shown, const std::string& reason)>& error);

// The name of a form's file without its folders.
std::string BaseName(const std::string& shown);

}  // namespace grelm::office
