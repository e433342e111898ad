// Comparing frames of pixel words in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// Index of the first differing word, or -1 (0 where the sizes differ): a
// whole-frame comparison that names one pixel instead of printing a million.
inline long first_difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace test_support
