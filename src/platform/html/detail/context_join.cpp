// Where branches of an if, with or range rejoin: one context that both
// branches' ends can be taken for, or the reason there is none.

#include <fmt/format.h>

#include <optional>

#include "html/detail/context_steps.hpp"

namespace html::detail {
namespace {

bool IsTagLike(const Context& c) {
  return c.delim == Delim::kNone &&
         (c.state == State::kTag || c.state == State::kAttrName || c.state == State::kAfterName ||
          (c.state == State::kTagName && !c.dynamic_name));
}

// Joins two contexts that are both inside a tag, between or at the end of
// attribute names. What follows must read the same way from both, so the
// more demanding one wins: a name that must not be extended over one that
// could be.
std::optional<Context> JoinInTag(const Context& a, const Context& b) {
  if (!IsTagLike(a) || !IsTagLike(b) || a.element != b.element) return std::nullopt;
  const auto rank = [](const Context& c) {
    switch (c.state) {
      case State::kTagName:
        return 3;
      case State::kAttrName:
        return 2;
      case State::kAfterName:
        return 1;
      default:
        return 0;
    }
  };
  const Context& strict = rank(a) >= rank(b) ? a : b;
  const Context& other = rank(a) >= rank(b) ? b : a;
  if (strict.state == State::kTagName && other.state != State::kTag) return std::nullopt;
  // An attribute with a value type of its own cannot be told apart from
  // one without.
  if (a.attr != AttrType::kNone && a.state != State::kTag) return std::nullopt;
  if (b.attr != AttrType::kNone && b.state != State::kTag) return std::nullopt;
  // Nor one that changes, or is changed by, another.
  if (a.role != AttrRole::kNone || b.role != AttrRole::kNone) return std::nullopt;
  Context joined = strict;
  joined.dynamic_name = a.dynamic_name || b.dynamic_name;
  joined.attr = AttrType::kNone;
  // What one branch's attributes established holds after the join.
  joined.switched = a.switched || b.switched;
  joined.dependent_action = a.dependent_action || b.dependent_action;
  if (!CheckSwitchOrder(joined)) return std::nullopt;
  return joined;
}

// Joins two contexts in the same URL or srcset value that differ in what
// they know of it, by knowing less: a part of the URL where actions are
// refused, a scheme that later text must not complete (or one that runs
// script), a srcset position where a value starts a candidate.
std::optional<Context> JoinInUrl(Context a, Context b) {
  const bool url_like = IsUrlState(a.state) || a.state == State::kSrcset;
  if (!url_like || a.state != b.state) return std::nullopt;
  if (a.url_part != b.url_part) a.url_part = b.url_part = UrlPart::kUnknown;
  if (a.scheme != b.scheme || a.scheme_match != b.scheme_match) {
    const bool script = a.scheme == Scheme::kScript || b.scheme == Scheme::kScript;
    SettleScheme(a, script ? Scheme::kScript : Scheme::kFromValue);
    SettleScheme(b, a.scheme);
  }
  if (a.srcset != b.srcset) a.srcset = b.srcset = SrcsetPosition::kCandidate;
  if (a != b) return std::nullopt;
  return a;
}

// Joins two contexts in the same switching attribute's value whose words so
// far differ: the switch is then taken to be on.
base::Result<std::optional<Context>> JoinInSwitch(Context a, Context b) {
  if (a.state != State::kAttr || a.role != AttrRole::kSwitch) return std::nullopt;
  a.word = b.word = {};
  a.switched = b.switched = true;
  if (a != b) return std::nullopt;
  if (auto ok = CheckSwitchOrder(a); !ok) return std::unexpected(ok.error());
  return a;
}

}  // namespace
}  // namespace html::detail

namespace html::detail {

base::Result<Context> Join(const Context& a, const Context& b) {
  if (a == b) return a;
  if (a.js_ctx != b.js_ctx) {
    Context x = a;
    Context y = b;
    x.js_ctx = y.js_ctx = JsCtx::kUnknown;
    if (x == y) return x;
  }
  if (auto joined = detail::JoinInUrl(a, b)) return *joined;
  auto in_switch = detail::JoinInSwitch(a, b);
  if (!in_switch) return std::unexpected(in_switch.error());
  if (*in_switch) return **in_switch;
  if (auto joined = detail::JoinInTag(a, b)) return *joined;
  return base::Fail(
      fmt::format("branches end in different contexts: {} and {}", Describe(a), Describe(b)));
}

}  // namespace html::detail
