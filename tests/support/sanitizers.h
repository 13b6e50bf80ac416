#pragma once

// Whether this test program runs under AddressSanitizer (gcc says so with a macro, clang with
// __has_feature): measurements of memory and of the JIT's memory mean something else there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif
