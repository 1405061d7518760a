// Forms back to back in one stream: split where a line reads as header line 1, whatever sizes
// the reads come in, with a form too long for any form passed over to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "office/form_check.h"
#include "office/form_sources.h"
#include "support/files.h"

namespace grelm {
namespace {

std::string Form() {
  return testing::ReadBytes(std::filesystem::path(GRELM_TEST_DATA) / "forms" / "new_member.FRM");
}

struct Piece {
  std::string bytes;
  int line;
  bool cut;
};

std::vector<Piece> Split(const std::string& stream, std::size_t readSize, bool& several) {
  std::size_t at = 0;
  office::FormStream forms([&](char* into, std::size_t size) {
    const std::size_t n = std::min({size, readSize, stream.size() - at});
    std::copy_n(stream.data() + at, n, into);
    at += n;
    return static_cast<long>(n);
  });
  std::vector<Piece> pieces;
  office::FormStream::Form form;
  several = false;
  while (forms.Next(form)) {
    pieces.push_back({form.bytes.bytes, form.line, form.bytes.cut});
    several = form.several;
  }
  return pieces;
}

TEST(FormStream, SplitsAtHeaderLineOneWhateverTheReads) {
  const std::string form = Form();
  const std::string huge = form.substr(0, 300) + std::string(office::kReadLimit * 3, 'x') + "\r\n";
  const std::string stream = form + form + huge + "tail\r\n" + form;
  for (std::size_t readSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    SCOPED_TRACE(readSize);
    bool several = false;
    const std::vector<Piece> pieces = Split(stream, readSize, several);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_TRUE(several);
    EXPECT_EQ(pieces[0].bytes, form);
    EXPECT_EQ(pieces[1].bytes, form);
    EXPECT_EQ(pieces[1].line, 37);
    EXPECT_TRUE(pieces[2].cut);
    EXPECT_EQ(pieces[2].bytes.size(), office::kReadLimit);
    EXPECT_EQ(pieces[2].line, 73);
    EXPECT_EQ(pieces[3].bytes, form);
    const std::string passed = huge + "tail\r\n";
    EXPECT_EQ(pieces[3].line, 73 + std::count(passed.begin(), passed.end(), '\n'));
    EXPECT_FALSE(pieces[3].cut);
  }
  // One form, or none: the stream as it stands.
  for (const std::string& one : {form, std::string(), form.substr(0, 100)}) {
    bool several = true;
    const std::vector<Piece> pieces = Split(one, 5, several);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].bytes, one);
    EXPECT_FALSE(several);
  }
  // A line that only begins like header line 1 starts no form.
  bool several = true;
  EXPECT_EQ(Split(form + "**********\r\n", 3, several).size(), 1u);
}

}  // namespace
}  // namespace grelm
