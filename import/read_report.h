// What a reader tells its caller beyond true or false: how far it has come. Where and why it
// stopped is a Failure (core/failure.h): its text, and its line or facet.
#pragma once

#include <cstdint>
#include <functional>

// Called with the fraction of the work done, from 0 to 1, a few hundred times at most.
using ImportProgress = std::function<void(double fraction)>;

// Progress of one reader over its stream: the stream's bytes are mapped onto [from, to] of
// the whole import's fraction.
struct ReadProgress {
  ImportProgress report;
  std::uint64_t streamBytes = 0;  // 0 when unknown: nothing is reported
  double from = 0.0, to = 1.0;
};
