// Runs a routine in-process with both standard streams captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pct_test {

struct Outcome {
  int result;
  std::string out;
  std::string err;
};

inline Outcome Captured(const std::function<int()>& call) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int result = call();
  Outcome o{result, "", ""};
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

}  // namespace pct_test
