/*
 * Annotates clones of parsed templates by following the output context from node to node. Entry
 * starts a template in the default context and hands it to Derive, which clones, walks and
 * flattens it and caches the result by name and start context. Walk and WalkNode carry the context
 * along a list; branches and loops are walked path by path and folded together by JoinReach, which
 * fails when the paths cannot agree. These methods share derived_, added_ and loops_, so two Entry
 * calls on one object must not overlap.
 */
#include "html/detail/escape.hpp"

#include <fmt/format.h>

#include "html/detail/exec.hpp"
#include "html/detail/flatten.hpp"

namespace html::detail {
namespace {

// Enough for any loop body: each pass can only make its start context more
// general (an ambiguous JS or URL position, a stricter tag state).
constexpr int kMaxLoopPasses = 8;

base::Error At(const Tree& tree, int line, std::string_view message) {
  return base::Error(ErrorPrefix(tree, line) + std::string(message));
}

// Whether the template text right after an action printed at `c` ends the
// attribute value it is in. Only text in the same list counts: what a branch
// or the caller of a template puts after it is not known here.
bool TextAfterEndsValue(const Context& c, const Node* next) {
  if (next == nullptr || next->kind != NodeKind::kText) return false;
  const auto& text = static_cast<const TextNode&>(*next);
  // Before escaping has walked it, a text node holds its text as parsed.
  return EndsAttrValue(c, text.original.empty() ? text.text : text.original);
}

}  // namespace

base::Result<const Tree*> EscapeAnalysis::Entry(std::string_view name) {
  added_.clear();
  loops_.clear();
  // Looked up here as well as in Derive, so that an unknown entry name is reported without blaming
  // a line of some calling template.
  const Tree* pristine = lookup_(name);
  if (pristine == nullptr) return base::Fail(fmt::format("template: no template \"{}\"", name));
  auto derived = Derive(name, Context{}, *pristine, pristine->root->line);
  if (derived && derived->second != Context{}) {
    derived = std::unexpected(
        base::Error(fmt::format("template: {}: \"{}\" ends in a non-text context: {}",
                                pristine->source, name, Describe(derived->second))));
  }
  // Copies from earlier successful calls are not in added_ and stay, since trees already handed
  // out may point at them.
  if (!derived) {
    // Copies made by this call may point at one another and at the copy that
    // failed; none of them is complete.
    for (const Key& key : added_) derived_.erase(key);
    added_.clear();
    return std::unexpected(derived.error());
  }
  added_.clear();
  return derived->first;
}

base::Result<std::pair<const Tree*, Context>> EscapeAnalysis::Derive(std::string_view name,
                                                                     Context start,
                                                                     const Tree& caller, int line) {
  Key key{std::string(name), start};
  if (const auto it = derived_.find(key); it != derived_.end()) {
    Derived& d = it->second;
    if (d.done) return std::pair<const Tree*, Context>(d.tree.get(), d.end);
    // A recursive call: assume it ends where it started, checked below.
    d.called_recursively = true;
    return std::pair<const Tree*, Context>(d.tree.get(), start);
  }
  const Tree* pristine = lookup_(name);
  if (pristine == nullptr)
    return std::unexpected(At(caller, line, fmt::format("no such template \"{}\"", name)));
  // The entry must exist before the walk: a call back to the same name and start context then
  // finds it above instead of cloning without end. The reference stays valid while nested calls
  // insert more entries, because std::map does not move its elements.
  Derived& d = derived_[key];
  // Recorded before anything can fail, so that Entry can erase a half-walked copy.
  added_.push_back(key);
  d.tree = pristine->Clone();
  auto reach = Walk(*d.tree->root, start, *d.tree);
  if (!reach) return std::unexpected(reach.error());
  const Context end = reach->reachable ? reach->context : start;
  // The walk took the recursive call to end at `start`. If the template ends elsewhere, what
  // follows that call was escaped for the wrong context.
  if (d.called_recursively && end != start) {
    return std::unexpected(base::Error(fmt::format(
        "template: {}: \"{}\" calls itself and ends in a context other than the one it starts in: "
        "{} and {}",
        pristine->source, name, Describe(start), Describe(end))));
  }
  d.end = end;
  d.done = true;
  // Works on the same Tree object, so pointers already given to recursive calls remain good.
  Flatten(*d.tree);
  return std::pair<const Tree*, Context>(d.tree.get(), end);
}

base::Result<EscapeAnalysis::Reach> EscapeAnalysis::Walk(ListNode& list, Context c,
                                                         const Tree& tree) {
  Reach reach{c, true};
  for (std::size_t i = 0; i < list.nodes.size(); ++i) {
    if (!reach.reachable) break;  // after {{break}} or {{continue}}: never runs
    // Null at the end of a list even if the parent list goes on with text, so a value that ends a
    // branch is not taken for the end of its attribute value.
    const Node* following = i + 1 < list.nodes.size() ? list.nodes[i + 1].get() : nullptr;
    auto next = WalkNode(*list.nodes[i], reach.context, tree, following);
    if (!next) return next;
    reach = *next;
  }
  return reach;
}

base::Result<EscapeAnalysis::Reach> EscapeAnalysis::JoinReach(const Reach& a, const Reach& b,
                                                              const Tree& tree, int line,
                                                              std::string_view what) {
  // A path that left through a break or continue has no say in what follows; the other path alone
  // decides.
  if (!a.reachable) return b;
  if (!b.reachable) return a;
  auto joined = Join(a.context, b.context);
  if (!joined) {
    return std::unexpected(At(tree, line, fmt::format("{}: {}", what, joined.error().message())));
  }
  return Reach{*joined, true};
}

base::Result<EscapeAnalysis::Reach> EscapeAnalysis::WalkNode(Node& node, Context c,
                                                             const Tree& tree,
                                                             const Node* following) {
  switch (node.kind) {
    case NodeKind::kText: {
      auto& text = static_cast<TextNode&>(node);
      // A range body can be walked several times. Each pass starts again from the parsed text, as
      // the output of an earlier pass has already been rewritten.
      if (text.original.empty()) text.original = std::move(text.text);
      std::string out;
      out.reserve(text.original.size());
      auto next = AdvanceText(c, text.original, out);
      if (!next) return std::unexpected(At(tree, node.line, next.error().message()));
      text.text = std::move(out);
      return Reach{*next, true};
    }
    case NodeKind::kAction: {
      auto& action = static_cast<ActionNode&>(node);
      if (!action.pipe->decls.empty()) return Reach{c, true};  // prints nothing
      auto chain = ChainFor(c, TextAfterEndsValue(c, following));
      if (!chain) return std::unexpected(At(tree, node.line, chain.error().message()));
      // Later passes over a loop body overwrite this, so the chain that remains belongs to the
      // settled start context.
      action.chain = *chain;
      // A discarded value prints nothing, so the context does not move.
      return Reach{chain->discard ? c : AfterAction(c), true};
    }
    case NodeKind::kIf:
    case NodeKind::kWith:
      return WalkBranch(static_cast<BranchNode&>(node), c, tree);
    case NodeKind::kRange:
      return WalkRange(static_cast<BranchNode&>(node), c, tree);
    case NodeKind::kTemplate: {
      auto& call = static_cast<TemplateNode&>(node);
      auto derived = Derive(call.name, Nudge(c), tree, node.line);
      if (!derived) return std::unexpected(derived.error());
      call.target = derived->first;
      return Reach{derived->second, true};
    }
    case NodeKind::kBreak:
    case NodeKind::kContinue: {
      // Needs an enclosing WalkRange, which pushes the entry before it walks the body.
      Loop& loop = loops_.back();
      (node.kind == NodeKind::kBreak ? loop.breaks : loop.continues).push_back(c);
      return Reach{c, false};
    }
    case NodeKind::kList:
      return Walk(static_cast<ListNode&>(node), c, tree);
  }
  return Reach{c, true};
}

base::Result<EscapeAnalysis::Reach> EscapeAnalysis::WalkBranch(BranchNode& node, Context c,
                                                               const Tree& tree) {
  // Both sides start inside the value: after "title=" a side that prints nothing then ends in the
  // same unquoted value as one that prints "a".
  const Context start = Nudge(c);
  auto then = Walk(*node.list, start, tree);
  if (!then) return then;
  Reach otherwise{start, true};
  if (node.else_list) {
    auto walked = Walk(*node.else_list, start, tree);
    if (!walked) return walked;
    otherwise = *walked;
  }
  const std::string_view what = node.kind == NodeKind::kIf ? "{{if}}" : "{{with}}";
  return JoinReach(*then, otherwise, tree, node.line, what);
}

base::Result<EscapeAnalysis::Reach> EscapeAnalysis::WalkRange(BranchNode& node, Context c,
                                                              const Tree& tree) {
  const Context entry = Nudge(c);
  // The body runs after the entry and after itself, so it is escaped for a
  // start that covers both: walk it until its start no longer changes.
  Context start = entry;
  bool stable = false;
  for (int pass = 0; pass < kMaxLoopPasses && !stable; ++pass) {
    // A fresh record for each pass drops the contexts gathered from a start that has since been
    // widened. Popping it before the error check keeps the stack balanced.
    loops_.emplace_back();
    auto body = Walk(*node.list, start, tree);
    Loop loop = std::move(loops_.back());
    loops_.pop_back();
    if (!body) return body;
    Reach again{start, true};
    for (const Context& k : loop.continues) {
      auto j = JoinReach(again, Reach{k, true}, tree, node.line, "{{range}} with {{continue}}");
      if (!j) return j;
      again = *j;
    }
    // Joins the ways to reach the next iteration: the start itself, each continue and the end of
    // the body. A body that goes from text into a quoted attribute fails here on the first pass.
    auto joined = JoinReach(again, *body, tree, node.line, "{{range}} body run again");
    if (!joined) return joined;
    stable = joined->context == start;
    if (stable) {
      // The start already covers running no iteration and finishing the last one, because the join
      // above gave it back unchanged. Only the breaks are left to add.
      Reach exit{start, true};
      for (const Context& k : loop.breaks) {
        auto j = JoinReach(exit, Reach{k, true}, tree, node.line, "{{range}} with {{break}}");
        if (!j) return j;
        exit = *j;
      }
      if (!node.else_list) return exit;
      // The else part runs in place of the body, so it starts from the entry context and not the
      // widened one. The loop's record is already popped, so a break in it belongs to an outer
      // range.
      auto otherwise = Walk(*node.else_list, entry, tree);
      if (!otherwise) return otherwise;
      return JoinReach(exit, *otherwise, tree, node.line, "{{range}} and its {{else}}");
    }
    start = joined->context;
  }
  return std::unexpected(At(tree, node.line, "{{range}} body never settles on one context"));
}

}  // namespace html::detail
