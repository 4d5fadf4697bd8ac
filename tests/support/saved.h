// Expectations about a call that returns the one Failure: EXPECT_TRUE(saved(writer.close())) or
// EXPECT_TRUE(succeeded(readPng(path, image))) passes when nothing failed and shows the
// failure's message when something did.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "core/failure.h"

namespace kavelo::test {

inline ::testing::AssertionResult succeeded(const std::optional<Failure>& failure) {
  if (!failure) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failure->message();
}

inline ::testing::AssertionResult saved(const std::optional<Failure>& failure) { return succeeded(failure); }

}  // namespace kavelo::test
