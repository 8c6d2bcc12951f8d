// Built into every test program: the kernel's and the bridge's message queues are named per
// user, so test processes running in parallel would read each other's messages. Each test
// process takes a scope of its own before main; the programs it starts inherit it.

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

struct IpcScope {
    IpcScope() {
        const char* given = std::getenv("CUMBREL_IPC_SCOPE");
        if (given == nullptr || *given == '\0') {
            ::setenv("CUMBREL_IPC_SCOPE", ("t" + std::to_string(::getpid())).c_str(), 1);
        }
    }
};

const IpcScope scope;

}  // namespace
