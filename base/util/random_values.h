#pragma once

#include <cstdint>
#include <string>

namespace base {
namespace util {

// Printable key of `length` characters with at least one digit, one lower-case and one
// upper-case letter and one punctuation character; never a double quote or a backslash.
// Lengths below 4 still give those four characters. Drawn from the system's secure source.
std::string generate_rand_key(int length);

// Time-based identifier: milliseconds since 1970 << 20, mixed with tick and random bits.
int64_t generate_random_id();

// a + 1 + trunc((b - a) * r / 2147483647.0) for a secure random r in [0, 2147483647].
int64_t get_range_rand(int64_t a, int64_t b);

}  // namespace util
}  // namespace base
