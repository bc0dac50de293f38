// A command run with little memory and CPU time, for the tests that show a
// program refusing an input whose header promises far more than its bytes.
// A program that tried to take the memory or time the header asks for would
// fail some other way (a failed allocation, a sanitizer report, a signal).
#pragma once

#include <string>

#include "sanitizer.h"

namespace pct_test {

// `command` for RunShell, run with at most `megabytes` of memory (the
// address space in an ordinary build; under AddressSanitizer, which needs a
// large address space of its own, the largest single allocation) and at
// most 20 seconds of CPU time.
inline std::string Limited(const std::string& command, int megabytes) {
  const std::string mb = std::to_string(megabytes);
  if (kAddressSanitizer) {
    return "ulimit -t 20; ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=" + mb +
           ":allocator_may_return_null=0\" exec " + command;
  }
  return "ulimit -t 20; ulimit -v " + std::to_string(megabytes * 1024) + "; exec " + command;
}

}  // namespace pct_test
