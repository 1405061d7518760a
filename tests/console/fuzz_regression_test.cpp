// Replays the fuzz seed corpus and every kept crash input through the fuzz targets' checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

// Runs in-process, so a crash or a failed assertion inside the target fails this test; the value
// check returns is not looked at.
void Replay(const std::string& target, int (*check)(const std::uint8_t*, std::size_t)) {
  int replayed = 0;
  for (fs::path dir : {fs::path(GRELM_FUZZ_DIR) / "corpus" / target,
                       fs::path(GRELM_TEST_DATA) / "fuzz-regressions" / target}) {
    // Either directory may be missing for a target; directory_iterator would throw on a path that
    // does not exist.
    if (!fs::exists(dir)) continue;
    for (const auto& file : fs::directory_iterator(dir)) {
      std::ifstream in(file.path(), std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Names the input in failures reported while check runs on it.
      SCOPED_TRACE(file.path().string());
      check(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  // A mistyped target or a wrong base path would otherwise pass with nothing replayed.
  EXPECT_GT(replayed, 0) << "no inputs for " << target;
}

TEST(FuzzRegression, KeyDecoder) { Replay("key_decoder", FuzzKeyDecoder); }
TEST(FuzzRegression, LineEditor) { Replay("line_editor", FuzzLineEditor); }
TEST(FuzzRegression, Reply) { Replay("reply", FuzzReply); }
TEST(FuzzRegression, Number) { Replay("number", FuzzNumber); }

}  // namespace
