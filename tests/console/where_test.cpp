/*
 * Checks that a defaulted Where argument names the calling line, and that FormatWhere yields nine
 * characters: four, a colon, then the line as four hex digits.
 */
#include "console/where.h"

#include <gtest/gtest.h>

#include <string>

namespace grelm {
namespace {

Where Here(Where where = {}) { return where; }

TEST(Where, NamesTheCallersLine) {
  unsigned line = __LINE__ + 1;
  Where where = Here();
  EXPECT_EQ(where.line, line);
  char text[10];
  FormatWhere(where, text);
  EXPECT_EQ(std::string(text).size(), 9u);
  EXPECT_EQ(text[4], ':');
  char expectedLine[6];
  std::snprintf(expectedLine, sizeof expectedLine, "%04X", line);
  EXPECT_EQ(std::string(text + 5), expectedLine);
}

}  // namespace
}  // namespace grelm
