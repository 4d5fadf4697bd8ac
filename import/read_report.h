// What a reader tells its caller beyond true or false: where and why it stopped, and how far
// it has come.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Called with the fraction of the work done, from 0 to 1, a few hundred times at most.
using ImportProgress = std::function<void(double fraction)>;

// Where a reader stopped, when it failed.
struct ReadFailure {
  std::string reason;       // what was wrong, in words for the user
  std::uint64_t line = 0;   // text forms: 1-based line of the byte that failed; 0 when unknown
  std::int64_t facet = -1;  // binary STL: index of the facet that could not be read; -1 when unknown
};

// Progress of one reader over its stream: the stream's bytes are mapped onto [from, to] of
// the whole import's fraction.
struct ReadProgress {
  ImportProgress report;
  std::uint64_t streamBytes = 0;  // 0 when unknown: nothing is reported
  double from = 0.0, to = 1.0;
};
