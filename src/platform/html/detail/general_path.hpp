#pragma once

// For the engine's own tests and benchmarks, which compare the two ways a
// template runs: from now on `set` evaluates every pipeline with the
// general interpreter rather than the form it was compiled into when
// parsed; the same bytes and the same errors, only slower.

#include "html/template.hpp"

namespace html::detail {

void UseGeneralPath(Set& set);

}  // namespace html::detail
