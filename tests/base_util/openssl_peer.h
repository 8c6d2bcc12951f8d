#pragma once

#include <string>
#include <vector>

#include "tools/testkit/sandbox.h"

namespace base_util_test {

// Runs the openssl command line on `input` and answers its output bytes; the test fails
// when the program is missing or exits non-zero.
std::string run_openssl(const testkit::Sandbox& box, std::vector<std::string> args, const std::string& input);

std::string to_hex(const std::string& bytes);

}  // namespace base_util_test
