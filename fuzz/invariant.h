#pragma once

#include <cstdio>
#include <cstdlib>

namespace zezoreduz {

/// Ends the fuzz target with `invariant` on stderr when `holds` is false, so
/// that libFuzzer reports the input as a crash and saves it.
inline void Require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", invariant);
  std::abort();
}

}  // namespace zezoreduz
