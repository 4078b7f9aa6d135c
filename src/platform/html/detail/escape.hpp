#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "html/detail/ast.hpp"
#include "html/detail/context.hpp"

namespace html::detail {

// Works out, for each template and each HTML context it is used in, how
// every action must be escaped, and keeps the annotated copies. A template
// called from two different contexts gets two copies.
class EscapeAnalysis {
 public:
  // Finds a parsed template by name; null when there is none.
  using Lookup = std::function<const Tree*(std::string_view)>;

  explicit EscapeAnalysis(Lookup lookup) : lookup_(std::move(lookup)) {}

  // The copy of `name` that starts in HTML text, ready to run. It must end
  // in HTML text as well. On error nothing of this call is kept.
  base::Result<const Tree*> Entry(std::string_view name);

 private:
  struct Reach {
    Context context;
    bool reachable = true;  // false after {{break}} or {{continue}}
  };
  struct Loop {
    std::vector<Context> breaks;
    std::vector<Context> continues;
  };
  struct Derived {
    std::unique_ptr<Tree> tree;
    Context end;
    bool done = false;
    bool called_recursively = false;
  };
  using Key = std::pair<std::string, Context>;

  base::Result<std::pair<const Tree*, Context>> Derive(std::string_view name, Context start,
                                                       const Tree& caller, int line);
  base::Result<Reach> Walk(ListNode& list, Context c, const Tree& tree);
  // `following`: the node after `node` in its list, or null.
  base::Result<Reach> WalkNode(Node& node, Context c, const Tree& tree, const Node* following);
  base::Result<Reach> WalkBranch(BranchNode& node, Context c, const Tree& tree);
  base::Result<Reach> WalkRange(BranchNode& node, Context c, const Tree& tree);
  base::Result<Reach> JoinReach(const Reach& a, const Reach& b, const Tree& tree, int line,
                                std::string_view what);

  Lookup lookup_;
  std::map<Key, Derived> derived_;
  std::vector<Key> added_;  // by the Entry call in progress
  std::vector<Loop> loops_;
};

}  // namespace html::detail
