/*
 * Names the type a Value currently holds, by visiting it with one overload per alternative; the
 * views point to literals and outlive the value.
 */
#include "mysql/value.hpp"

namespace mysql {

std::string_view TypeName(const Value& value) {
  // A new alternative needs its own overload, or an implicit conversion could pick another type's
  // name.
  struct Namer {
    std::string_view operator()(std::monostate) const { return "<nil>"; }
    std::string_view operator()(std::int64_t) const { return "int64"; }
    std::string_view operator()(std::uint64_t) const { return "uint64"; }
    std::string_view operator()(double) const { return "float64"; }
    std::string_view operator()(bool) const { return "bool"; }
    std::string_view operator()(const std::string&) const { return "string"; }
    std::string_view operator()(const Bytes&) const { return "bytes"; }
    std::string_view operator()(const base::DateTime&) const { return "datetime"; }
  };
  return std::visit(Namer{}, value);
}

}  // namespace mysql
