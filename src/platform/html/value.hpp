#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/datetime.hpp"

namespace html {

class Value;
class Map;
class Record;
using List = std::vector<Value>;

enum class Kind : std::uint8_t {
  kNull,
  kBool,
  kInt,   // signed integers of any width
  kUint,  // unsigned integers of any width
  kFloat,
  kText,
  kTime,
  kList,
  kMap,
  kRecord,
  kTrusted,
};

// What trusted code vouches a piece of text is safe as. Such text is inserted
// unescaped where its kind fits the place in the page, and escaped like any
// other text elsewhere. Nothing a template or its data does can produce it.
enum class Trust : std::uint8_t {
  kHtml,      // markup for element content
  kHtmlAttr,  // one or more whole attributes: name="value"
  kJs,        // a JavaScript expression
  kJsString,  // the escaped inside of a JavaScript string literal
  kCss,       // a CSS declaration, value or rule
  kUrl,       // a URL whose scheme has been checked
  kSrcset,    // a whole srcset attribute value
};

// A dynamic value as templates see it. Copying is cheap except for owned
// text: lists, maps and records are shared, immutable once wrapped.
//
// A tagged union rather than a std::variant: nil, numbers, times and
// borrowed text, which templates pass around most, are copied as plain
// bytes and need no destruction, so moving such values costs no dispatch.
class Value {
 public:
  Value() {}
  Value(std::nullptr_t) {}
  Value(bool b) : tag_(Tag::kBool) { s_.b = b; }
  template <std::signed_integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T i) : tag_(Tag::kInt) {
    s_.i = static_cast<std::int64_t>(i);
  }
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Value(T u) : tag_(Tag::kUint) {
    s_.u = static_cast<std::uint64_t>(u);
  }
  Value(double f) : tag_(Tag::kFloat) { s_.f = f; }
  Value(float f) : Value(static_cast<double>(f)) {}
  Value(std::string text) : tag_(Tag::kText) { new (&s_.text) std::string(std::move(text)); }
  Value(std::string_view text) : Value(std::string(text)) {}
  Value(const char* text) : Value(std::string(text)) {}
  Value(base::DateTime time) : tag_(Tag::kTime) { new (&s_.time) base::DateTime(time); }
  Value(List list);
  Value(Map map);
  Value(std::shared_ptr<const List> list) : tag_(Tag::kList) {
    new (&s_.list) std::shared_ptr<const List>(std::move(list));
  }
  Value(std::shared_ptr<const Map> map) : tag_(Tag::kMap) {
    new (&s_.map) std::shared_ptr<const Map>(std::move(map));
  }
  Value(std::shared_ptr<const Record> record) : tag_(Tag::kRecord) {
    new (&s_.record) std::shared_ptr<const Record>(std::move(record));
  }

  Value(const Value& other) { CopyFrom(other); }
  Value(Value&& other) noexcept { MoveFrom(other); }
  Value& operator=(const Value& other) {
    if (this != &other) {
      Value copy(other);
      Reset();
      MoveFrom(copy);
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      Reset();
      MoveFrom(other);
    }
    return *this;
  }
  ~Value() { Reset(); }

  // Text that is not copied: `text` must stay valid as long as this value
  // and every copy of it is used (for one execution, the caller's data).
  static Value Borrowed(std::string_view text) {
    Value v;
    v.tag_ = Tag::kBorrowed;
    v.s_.borrowed = text;
    return v;
  }
  static Value Trusted(Trust trust, std::string text) {
    Value v;
    v.tag_ = Tag::kTrusted;
    new (&v.s_.trusted) TrustedText{trust, std::move(text)};
    return v;
  }
  static Value Html(std::string markup) { return Trusted(Trust::kHtml, std::move(markup)); }

  Kind kind() const { return kKindOfTag[static_cast<std::size_t>(tag_)]; }
  bool IsNull() const { return tag_ == Tag::kNull; }
  // Whether this is text made by Borrowed (or a slice of such text).
  bool IsBorrowedText() const { return tag_ == Tag::kBorrowed; }
  // Text of a text or trusted value, empty for any other kind.
  std::string_view Text() const {
    // Tested in turn rather than switched on: borrowed text, what records
    // give, is nearly every text a page prints.
    if (tag_ == Tag::kBorrowed) return s_.borrowed;
    if (tag_ == Tag::kText) return s_.text;
    if (tag_ == Tag::kTrusted) return s_.trusted.text;
    return {};
  }
  // Plain text of bytes [from, to) of Text(), which must hold them. Borrowed
  // when this value's text is borrowed, so that cutting borrowed text copies
  // nothing; trust is not carried over.
  Value TextSlice(std::size_t from, std::size_t to) const;
  // Only meaningful for the kind the name says.
  bool Bool() const { return s_.b; }
  std::int64_t Int() const { return s_.i; }
  std::uint64_t Uint() const { return s_.u; }
  double Float() const { return s_.f; }
  const base::DateTime& Time() const { return s_.time; }
  const List& Items() const { return *s_.list; }
  const Map& Entries() const { return *s_.map; }
  const Record& Fields() const { return *s_.record; }
  Trust trust() const { return s_.trusted.trust; }

  // The same value, with owned text replaced by a borrowed view of it. For
  // handing a long-lived value to a function without copying its text.
  Value BorrowView() const;
  // A short name of the kind, or a record's type name, for messages.
  std::string_view TypeName() const;

 private:
  // The tags up to kTime hold plain bytes; the rest own or share storage.
  enum class Tag : std::uint8_t {
    kNull,
    kBool,
    kInt,
    kUint,
    kFloat,
    kBorrowed,
    kTime,
    kText,
    kList,
    kMap,
    kRecord,
    kTrusted,
  };
  static constexpr Tag kLastPlain = Tag::kTime;
  static constexpr Kind kKindOfTag[] = {Kind::kNull,  Kind::kBool, Kind::kInt,    Kind::kUint,
                                        Kind::kFloat, Kind::kText, Kind::kTime,   Kind::kText,
                                        Kind::kList,  Kind::kMap,  Kind::kRecord, Kind::kTrusted};
  static_assert(std::size(kKindOfTag) == static_cast<std::size_t>(Tag::kTrusted) + 1);

  struct TrustedText {
    Trust trust;
    std::string text;
  };
  union Storage {
    Storage() {}
    ~Storage() {}
    bool b;
    std::int64_t i;
    std::uint64_t u;
    double f;
    std::string_view borrowed;
    base::DateTime time;
    std::string text;
    std::shared_ptr<const List> list;
    std::shared_ptr<const Map> map;
    std::shared_ptr<const Record> record;
    TrustedText trusted;
  };
  static_assert(std::is_trivially_copyable_v<base::DateTime>);

  bool Plain() const { return tag_ <= kLastPlain; }
  void Reset() {
    if (!Plain()) ResetHeld();
    tag_ = Tag::kNull;
  }
  void MoveFrom(Value& other) {
    if (other.Plain()) {
      std::memcpy(static_cast<void*>(&s_), &other.s_, sizeof s_);
      tag_ = other.tag_;
    } else {
      MoveHeld(other);
    }
  }
  void CopyFrom(const Value& other) {
    if (other.Plain()) {
      std::memcpy(static_cast<void*>(&s_), &other.s_, sizeof s_);
      tag_ = other.tag_;
    } else {
      CopyHeld(other);
    }
  }
  // The same for the tags that own or share storage, in value.cpp.
  void ResetHeld();
  void MoveHeld(Value& other);
  void CopyHeld(const Value& other);
  template <typename Other>
  void TakeHeld(Other&& other);

  Tag tag_ = Tag::kNull;
  Storage s_;
};

// Text keys to values, iterated in ascending byte order of the keys.
class Map {
 public:
  using Entry = std::pair<std::string, Value>;

  Map() = default;
  // A key given twice keeps its last value.
  Map(std::initializer_list<Entry> entries);
  explicit Map(std::vector<Entry> entries);

  // Adds or replaces.
  void Set(std::string key, Value value);
  // Null when absent.
  const Value* Find(std::string_view key) const;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  void SortAndDeduplicate();
  std::vector<Entry> entries_;
};

// A typed object seen by templates through its fields, so callers expose
// their own structs without converting them into maps.
class Record {
 public:
  virtual ~Record() = default;
  virtual std::string_view TypeName() const = 0;
  // nullopt when the record has no field of that name (an execution error).
  // Borrowed text may point into the record's object.
  virtual std::optional<Value> Field(std::string_view name) const = 0;

  // Records of one shape have the same fields at the same positions. A
  // record that names its shape (any address that identifies it, such as its
  // FieldTable's) lets a compiled template remember where it found a field
  // and read the next record's by position. The default has no shape. Kept
  // here rather than asked for, since every field read looks at it.
  const void* Shape() const { return shape_; }
  // The position of the field `name`, or -1; and the field at a position
  // FieldIndex gave for this shape.
  virtual int FieldIndex(std::string_view name) const;
  virtual Value FieldAt(int index) const;

 protected:
  Record() = default;
  explicit Record(const void* shape) : shape_(shape) {}

 private:
  const void* shape_ = nullptr;
};

// The fields of a struct type `T`, declared once and shared by every record
// of that type:
//   const html::FieldTable<Row> kRowFields("Row", {
//       {"Name", [](const Row& r) { return html::Value::Borrowed(r.name); }},
//       {"Qty", [](const Row& r) { return html::Value(r.qty); }}});
template <typename T>
class FieldTable {
 public:
  using Getter = Value (*)(const T&);
  struct Field {
    std::string name;
    Getter get;
  };

  FieldTable(std::string type_name, std::initializer_list<Field> fields)
      : type_name_(std::move(type_name)), fields_(fields) {}

  std::string_view type_name() const { return type_name_; }
  Getter Find(std::string_view name) const {
    const int index = IndexOf(name);
    return index < 0 ? nullptr : fields_[static_cast<std::size_t>(index)].get;
  }
  int IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }
  Getter At(int index) const { return fields_[static_cast<std::size_t>(index)].get; }

 private:
  std::string type_name_;
  std::vector<Field> fields_;
};

namespace detail {

template <typename T, typename Holder>
class TableRecord final : public Record {
 public:
  TableRecord(Holder object, const FieldTable<T>& table)
      : Record(&table), object_(std::move(object)), table_(table) {}
  std::string_view TypeName() const override { return table_.type_name(); }
  std::optional<Value> Field(std::string_view name) const override {
    const auto get = table_.Find(name);
    if (get == nullptr) return std::nullopt;
    return get(*object_);
  }
  int FieldIndex(std::string_view name) const override { return table_.IndexOf(name); }
  Value FieldAt(int index) const override { return table_.At(index)(*object_); }

 private:
  Holder object_;
  const FieldTable<T>& table_;
};

}  // namespace detail

// A record over `object`, which the caller keeps alive (with `table`) while
// the value is used.
template <typename T>
Value RecordRef(const T& object, const FieldTable<T>& table) {
  return Value(std::shared_ptr<const Record>(
      std::make_shared<detail::TableRecord<T, const T*>>(&object, table)));
}

// A list of records over `objects`, as RecordRef makes them one by one, in
// one allocation for the whole list.
template <typename T>
Value RecordRefs(std::span<const T> objects, const FieldTable<T>& table) {
  using Ref = detail::TableRecord<T, const T*>;
  auto records = std::make_shared<std::vector<Ref>>();
  records->reserve(objects.size());
  for (const T& object : objects) records->emplace_back(&object, table);
  List list;
  list.reserve(objects.size());
  for (const Ref& record : *records) {
    list.emplace_back(std::shared_ptr<const Record>(records, &record));
  }
  return Value(std::move(list));
}

// A record that shares ownership of `object`.
template <typename T>
Value RecordOf(std::shared_ptr<const T> object, const FieldTable<T>& table) {
  return Value(std::shared_ptr<const Record>(
      std::make_shared<detail::TableRecord<T, std::shared_ptr<const T>>>(std::move(object),
                                                                         table)));
}

inline Value::Value(List list) : Value(std::make_shared<const List>(std::move(list))) {
}
inline Value::Value(Map map) : Value(std::make_shared<const Map>(std::move(map))) {
}

// The plain text form of a value: numbers in decimal (floats as short as
// they read back exactly), true and false, nil as "<nil>", lists as
// "[a b]", maps as "map[k:v]", a record as "{TypeName}", times as
// "2024-03-05 14:30:00 +1100 Australia/Sydney". Templates print values so;
// functions of a FuncMap use it to print a value the same way. Defined with
// the rest of the printing, in detail/print.cpp.
std::string PrintForm(const Value& v);

}  // namespace html
