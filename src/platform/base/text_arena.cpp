#include "base/text_arena.hpp"

#include <algorithm>
#include <cstring>

namespace base {

std::string_view TextArena::Copy(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > left_) {
    if (text.size() > next_block_) {
      // Text longer than a block gets a block of its own; what was left of
      // the current one is kept for what comes after.
      char* block = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(text.size())).get();
      std::memcpy(block, text.data(), text.size());
      return {block, text.size()};
    }
    free_ = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(next_block_)).get();
    left_ = next_block_;
    next_block_ = std::min(next_block_ * 2, kLargestBlock);
  }
  char* const copy = free_;
  std::memcpy(copy, text.data(), text.size());
  free_ += text.size();
  left_ -= text.size();
  return {copy, text.size()};
}

}  // namespace base
