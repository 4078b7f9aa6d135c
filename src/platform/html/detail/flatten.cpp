#include "html/detail/flatten.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace html::detail {
namespace {

// Lays statements out in order. Template text is held until the next step
// is added and given to it, so that the step writes the text before its own
// work; text that would land on a step something jumps to is a step of its
// own instead, since a jump there must not write it.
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
    if (held_) {
      step.text = held_->text;
      step.text_line = held_->line;
      held_ = nullptr;
    }
    return steps_.size() - 1;
  }
  // Text still held, as a step of its own.
  void Release() {
    if (held_ != nullptr) Add(StepKind::kText, held_);
  }
  // The distance from the step at `from` to the next step to be added,
  // which something is to jump to: held text is released before it.
  std::uint32_t ToHere(std::size_t from) {
    Release();
    return static_cast<std::uint32_t>(steps_.size() - from);
  }

  void Statement(const Node& node) {
    switch (node.kind) {
      case NodeKind::kText: {
        const auto& text = static_cast<const TextNode&>(node);
        if (text.text.empty()) return;
        Release();
        held_ = &text;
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
  const TextNode* held_ = nullptr;
};

}  // namespace

void Flatten(Tree& tree) {
  tree.steps.clear();
  Layout layout(tree.steps);
  layout.List(*tree.root);
  layout.End();
}

}  // namespace html::detail
