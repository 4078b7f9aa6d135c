/*
 * Copies parsed statement trees so that each copy can be annotated on its own. Statement nodes are
 * duplicated recursively through virtual Clone calls, while pipelines stay shared by pointer, and
 * what escaping has already recorded in a node is carried over.
 */
#include "html/detail/ast.hpp"

namespace html::detail {

std::unique_ptr<Node> ListNode::Clone() const {
  return CloneList();
}

std::unique_ptr<ListNode> ListNode::CloneList() const {
  auto copy = std::make_unique<ListNode>(line);
  copy->nodes.reserve(nodes.size());
  for (const auto& n : nodes) copy->nodes.push_back(n->Clone());
  return copy;
}

std::unique_ptr<Node> TextNode::Clone() const {
  auto copy = std::make_unique<TextNode>(line, text);
  copy->original = original;
  return copy;
}

std::unique_ptr<Node> ActionNode::Clone() const {
  auto copy = std::make_unique<ActionNode>(line, pipe);
  copy->chain = chain;
  return copy;
}

std::unique_ptr<Node> BranchNode::Clone() const {
  auto copy = std::make_unique<BranchNode>(kind, line);
  copy->pipe = pipe;
  copy->list = list->CloneList();
  // A missing else part stays null in the copy.
  if (else_list) copy->else_list = else_list->CloneList();
  return copy;
}

std::unique_ptr<Node> TemplateNode::Clone() const {
  auto copy = std::make_unique<TemplateNode>(line, name, pipe);
  copy->target = target;
  return copy;
}

std::unique_ptr<Node> LoopControlNode::Clone() const {
  return std::make_unique<LoopControlNode>(kind, line);
}

std::unique_ptr<Tree> Tree::Clone() const {
  // `steps` is left empty, because its entries point into this tree's nodes and not into the
  // copy's.
  auto copy = std::make_unique<Tree>();
  copy->name = name;
  copy->source = source;
  copy->root = root->CloneList();
  copy->frame_size = frame_size;
  copy->uses_variables = uses_variables;
  copy->empty = empty;
  return copy;
}

}  // namespace html::detail
