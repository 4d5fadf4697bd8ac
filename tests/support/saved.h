// Expectations about a save or an encoding that returns the one Failure:
// EXPECT_TRUE(saved(writer.close())) passes when nothing failed and shows the failure's message
// when something did.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "core/failure.h"

namespace kavelo::test {

inline ::testing::AssertionResult saved(const std::optional<Failure>& failure) {
  if (!failure) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failure->message();
}

}  // namespace kavelo::test
