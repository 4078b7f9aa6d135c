#include "base/text_arena.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

// Every copy keeps its bytes however many come after it, small ones filling
// blocks and large ones taking their own.
TEST(TextArenaTest, CopiesStayPutWhateverComesAfter) {
  TextArena arena;
  std::vector<std::string> originals;
  std::vector<std::string_view> copies;
  for (int i = 0; i < 2000; ++i) {
    const std::size_t size = i % 97 == 0 ? 5000 + static_cast<std::size_t>(i) : i % 23;
    originals.push_back(std::string(size, static_cast<char>('a' + i % 26)));
    copies.push_back(arena.Copy(originals.back()));
  }
  for (std::size_t i = 0; i < originals.size(); ++i) {
    ASSERT_EQ(copies[i], originals[i]) << i;
    if (!originals[i].empty()) {
      EXPECT_NE(copies[i].data(), originals[i].data());
    }
  }
  TextArena moved = std::move(arena);
  EXPECT_EQ(copies[1999], originals[1999]);
}

}  // namespace
}  // namespace base
