#pragma once

// Text that many small values share one owner for: each piece copied in is
// given back as a view that stays valid, unmoved, for the arena's life. It
// takes memory from the system in blocks, each twice the one before up to a
// limit, so a listing's worth of dates and names costs a few allocations
// rather than one each.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace base {

class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;

  // A copy of `text` that lives as long as the arena.
  std::string_view Copy(std::string_view text);

 private:
  static constexpr std::size_t kFirstBlock = 4096;
  static constexpr std::size_t kLargestBlock = 64 * 1024;

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t next_block_ = kFirstBlock;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace base
