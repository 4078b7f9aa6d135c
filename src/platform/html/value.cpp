/*
 * Implements the parts of the dynamic template value that need real work: creating and destroying
 * storage that is owned or shared, cutting and viewing text, naming kinds for messages, and the
 * sorted vector behind Map. The inline copy, move and reset in the header handle plain-byte tags
 * themselves and come here for the others. Map's constructors sort and deduplicate once; Set and
 * Find then depend on that order.
 */
#include "html/value.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace html {
using namespace detail;

Value Value::TextSlice(std::size_t from, std::size_t to) const {
  const std::string_view cut = Text().substr(from, to - from);
  // Asks the tag, because kind() reports borrowed and owned text alike. Trusted text takes the
  // copying path below and comes out as plain text.
  if (tag_ == Tag::kBorrowed) return Borrowed(cut);
  return Value(std::string(cut));
}

// Destroys the active union member but leaves tag_ naming it, so the caller must change the tag at
// once, as Reset does, or the member would be destroyed twice.
void Value::ResetHeld() {
  switch (tag_) {
    case Tag::kText:
      std::destroy_at(&s_.text);
      break;
    case Tag::kList:
      std::destroy_at(&s_.list);
      break;
    case Tag::kMap:
      std::destroy_at(&s_.map);
      break;
    case Tag::kRecord:
      std::destroy_at(&s_.record);
      break;
    case Tag::kTrusted:
      std::destroy_at(&s_.trusted);
      break;
    default:
      break;
  }
}

// Makes this value's storage hold what `other`'s does: moved from a value
// given as an rvalue, copied from any other.
template <typename Other>
void Value::TakeHeld(Other&& other) {
  // Placement new writes over raw storage, so this value must hold nothing that still needs
  // destroying: callers arrive newly constructed or just after Reset.
  switch (other.tag_) {
    case Tag::kText:
      new (&s_.text) std::string(std::forward<Other>(other).s_.text);
      break;
    case Tag::kList:
      new (&s_.list) std::shared_ptr<const List>(std::forward<Other>(other).s_.list);
      break;
    case Tag::kMap:
      new (&s_.map) std::shared_ptr<const Map>(std::forward<Other>(other).s_.map);
      break;
    case Tag::kRecord:
      new (&s_.record) std::shared_ptr<const Record>(std::forward<Other>(other).s_.record);
      break;
    case Tag::kTrusted:
      new (&s_.trusted) TrustedText(std::forward<Other>(other).s_.trusted);
      break;
    default:
      break;
  }
  // The source keeps its tag, since its moved-from string or pointer is still a live object that
  // its own Reset must destroy.
  tag_ = other.tag_;
}

void Value::MoveHeld(Value& other) {
  TakeHeld(std::move(other));
}

void Value::CopyHeld(const Value& other) {
  TakeHeld(other);
}

int Record::FieldIndex(std::string_view) const {
  return -1;
}

Value Record::FieldAt(int) const {
  return {};
}

Value Value::BorrowView() const {
  // The view points into this value's own string, so this value must outlive the result and stay
  // unchanged. Trusted text is copied whole, keeping its trust.
  if (tag_ == Tag::kText) return Borrowed(s_.text);
  return *this;
}

std::string_view Value::TypeName() const {
  switch (kind()) {
    case Kind::kNull:
      return "nil";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kUint:
      return "uint";
    case Kind::kFloat:
      return "float";
    case Kind::kText:
      return "text";
    case Kind::kTime:
      return "time";
    case Kind::kList:
      return "list";
    case Kind::kMap:
      return "map";
    case Kind::kRecord:
      return Fields().TypeName();
    // trust() reads the trusted member of the union, so it may be asked only once the kind is
    // known to be kTrusted.
    case Kind::kTrusted:
      break;
  }
  switch (trust()) {
    case Trust::kHtml:
      return "trusted HTML";
    case Trust::kHtmlAttr:
      return "trusted HTML attribute";
    case Trust::kJs:
      return "trusted JavaScript";
    case Trust::kJsString:
      return "trusted JavaScript string";
    case Trust::kCss:
      return "trusted CSS";
    case Trust::kUrl:
      return "trusted URL";
    case Trust::kSrcset:
      return "trusted srcset";
  }
  return "trusted";
}

Map::Map(std::initializer_list<Entry> entries) : entries_(entries) {
  SortAndDeduplicate();
}

Map::Map(std::vector<Entry> entries) : entries_(std::move(entries)) {
  SortAndDeduplicate();
}

void Map::SortAndDeduplicate() {
  // Stable, so that of equal keys the later one is the last of its run.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.first < b.first; });
  // `out` marks where the next kept entry goes. {b:1, a:2, b:3} sorts to a:2, b:1, b:3; b:1 is
  // skipped because its neighbour has the same key, b:3 moves into the second slot, and the
  // leftover third is erased.
  auto out = entries_.begin();
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const auto next = it + 1;
    if (next != entries_.end() && next->first == it->first) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  entries_.erase(out, entries_.end());
}

void Map::Set(std::string key, Value value) {
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const Entry& e, const std::string& k) { return e.first < k; });
  if (it != entries_.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    // Inserting at the lower bound keeps the keys sorted, but it shifts or reallocates entries, so
    // pointers from an earlier Find may no longer hold.
    entries_.emplace(it, std::move(key), std::move(value));
  }
}

const Value* Map::Find(std::string_view key) const {
  // Records turned into maps have a handful of keys, mostly of different
  // lengths: a scan that compares lengths first beats a binary search.
  constexpr std::size_t kScanLimit = 8;
  if (entries_.size() <= kScanLimit) {
    for (const Entry& e : entries_) {
      if (e.first.size() == key.size() && e.first == key) return &e.second;
    }
    return nullptr;
  }
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const Entry& e, std::string_view k) { return e.first < k; });
  // The lower bound may be a greater key than the one sought, so equality still has to be checked.
  if (it == entries_.end() || it->first != key) return nullptr;
  return &it->second;
}

}  // namespace html
