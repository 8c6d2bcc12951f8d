#pragma once

#include <string>
#include <vector>

namespace base {
namespace platform {

// Runs a program with an argument vector (argv[0] looked up on PATH when it has no '/'),
// never through a shell, and waits for it. Answers the wait status as waitpid gives it, or
// -1 when the program could not be started.
int run_program(const std::vector<std::string>& argv);
// Starts a program the same way without waiting; a helper reaps it. True when it started.
bool start_program(const std::vector<std::string>& argv);

}  // namespace platform
}  // namespace base
