// Whether the test program runs under AddressSanitizer: some tests limit
// the address space or allocate beyond it, which the sanitizer's shadow
// memory and its allocator do not allow.
#pragma once

namespace pct_test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace pct_test
