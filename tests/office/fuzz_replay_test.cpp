// Replays the form check's fuzz seed corpus and every kept crash input through its checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int FuzzFormCheck(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

TEST(FuzzRegression, FormCheck) {
  int replayed = 0;
  for (fs::path dir : {fs::path(GRELM_FUZZ_DIR) / "corpus" / "form_check",
                       fs::path(GRELM_TEST_DATA) / "fuzz-regressions" / "form_check"}) {
    if (!fs::exists(dir)) continue;
    for (const auto& file : fs::directory_iterator(dir)) {
      std::ifstream in(file.path(), std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(file.path().string());
      FuzzFormCheck(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
