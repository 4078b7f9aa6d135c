#pragma once

#include "html/detail/ast.hpp"

namespace html::detail {

// Lays `tree`'s statements out as the steps the executor runs (Tree::steps),
// once escaping has finished with it: an if's body runs where it stands and
// jumps past its else part, and the dispatch from one statement to the next
// is one step on in one array rather than a walk down the nodes.
void Flatten(Tree& tree);

}  // namespace html::detail
