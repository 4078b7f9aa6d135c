#include "html/detail/flatten.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace html::detail {
namespace {

class Layout {
 public:
  explicit Layout(std::vector<Step>& steps) : steps_(steps) {}

  void List(const ListNode& list) {
    for (const auto& node : list.nodes) Statement(*node);
  }

  void End() { Add(StepKind::kEnd, nullptr); }

 private:
  std::size_t Add(StepKind kind, const Node* node) {
    Step& step = steps_.emplace_back();
    step.kind = kind;
    step.node = node;
    return steps_.size() - 1;
  }
  // The distance from the step at `from` to the next step to be added.
  std::uint32_t ToHere(std::size_t from) const {
    return static_cast<std::uint32_t>(steps_.size() - from);
  }

  void Statement(const Node& node) {
    switch (node.kind) {
      case NodeKind::kText: {
        const auto& text = static_cast<const TextNode&>(node).text;
        if (text.empty()) return;
        Step& step = steps_[Add(StepKind::kText, &node)];
        step.text = text;
        step.text_line = node.line;
        return;
      }
      case NodeKind::kAction:
        Action(static_cast<const ActionNode&>(node));
        return;
      case NodeKind::kIf:
        If(static_cast<const BranchNode&>(node));
        return;
      case NodeKind::kWith:
        Body(StepKind::kWith, static_cast<const BranchNode&>(node));
        return;
      case NodeKind::kRange:
        Body(StepKind::kRange, static_cast<const BranchNode&>(node));
        return;
      case NodeKind::kTemplate:
        Add(StepKind::kTemplate, &node);
        return;
      case NodeKind::kBreak:
        Add(StepKind::kBreak, &node);
        return;
      case NodeKind::kContinue:
        Add(StepKind::kContinue, &node);
        return;
      case NodeKind::kList:
        List(static_cast<const ListNode&>(node));
        return;
    }
  }

  // An action that only prints, the commonest statement, is a step of its
  // own that goes straight to the operation; any other runs as the node.
  void Action(const ActionNode& node) {
    const bool prints = node.pipe->decls.empty() && !node.chain.discard && node.chain.size > 0;
    const std::size_t at = Add(prints ? StepKind::kPrint : StepKind::kAction, &node);
    if (prints) steps_[at].op = node.pipe->program.get();
  }

  // [if] then... [jump] else...
  void If(const BranchNode& node) {
    const std::size_t test = Add(StepKind::kIf, &node);
    List(*node.list);
    if (!node.else_list) {
      steps_[test].skip = ToHere(test);
      return;
    }
    const std::size_t jump = Add(StepKind::kJump, &node);
    steps_[test].skip = ToHere(test);
    List(*node.else_list);
    steps_[jump].skip = ToHere(jump);
  }

  // [with or range] body... [end] else...
  void Body(StepKind kind, const BranchNode& node) {
    const std::size_t start = Add(kind, &node);
    List(*node.list);
    End();
    steps_[start].skip = ToHere(start);
    if (node.else_list) List(*node.else_list);
    steps_[start].skip_after = ToHere(start);
  }

  std::vector<Step>& steps_;
};

// The skips a step of `kind` goes by: none, `skip`, or both.
int SkipsOf(StepKind kind) {
  switch (kind) {
    case StepKind::kIf:
    case StepKind::kJump:
      return 1;
    case StepKind::kWith:
    case StepKind::kRange:
      return 2;
    default:
      return 0;
  }
}

// The steps something jumps to, by position.
std::vector<bool> JumpTargets(const std::vector<Step>& steps) {
  std::vector<bool> target(steps.size() + 1, false);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int skips = SkipsOf(steps[i].kind);
    if (skips >= 1) target[i + steps[i].skip] = true;
    if (skips == 2) target[i + steps[i].skip_after] = true;
  }
  return target;
}

// Gives each text step's text to the step after it, when that step is not
// text and nothing jumps to it (so that whatever reaches it came through
// the text), and drops the text step; jumps to it land on the step that
// now writes its text.
void CarryTextForward(std::vector<Step>& steps) {
  const std::vector<bool> target = JumpTargets(steps);
  const std::size_t count = steps.size();
  std::vector<std::size_t> moved_to(count + 1);
  std::vector<std::size_t> kept;  // the old positions of the steps kept
  kept.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    moved_to[i] = kept.size();
    const bool carried = steps[i].kind == StepKind::kText && i + 1 < count &&
                         steps[i + 1].kind != StepKind::kText && !target[i + 1];
    if (carried) {
      steps[i + 1].text = steps[i].text;
      steps[i + 1].text_line = steps[i].text_line;
    } else {
      kept.push_back(i);
    }
  }
  moved_to[count] = kept.size();
  std::vector<Step> laid_out;
  laid_out.reserve(kept.size());
  for (const std::size_t i : kept) {
    Step step = steps[i];
    const std::size_t at = moved_to[i];
    const auto relocated = [&](std::uint32_t skip) {
      return static_cast<std::uint32_t>(moved_to[i + skip] - at);
    };
    const int skips = SkipsOf(step.kind);
    if (skips >= 1) step.skip = relocated(step.skip);
    if (skips == 2) step.skip_after = relocated(step.skip_after);
    laid_out.push_back(step);
  }
  steps = std::move(laid_out);
}

}  // namespace

void Flatten(Tree& tree) {
  tree.steps.clear();
  Layout layout(tree.steps);
  layout.List(*tree.root);
  layout.End();
  CarryTextForward(tree.steps);
}

}  // namespace html::detail
