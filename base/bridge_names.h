#pragma once

// Names the kernel and the local bridge program share: the bridge's single-instance
// semaphore and the two message queues between them. Per user, so one user's bridge never
// meets another's. Defined once here: the kernel clears exactly what the bridge holds.

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace base {

inline std::string per_user_name(const char* stem) {
    return std::string(stem) + "_" + std::to_string(static_cast<unsigned long>(::geteuid()));
}

// The bridge's single-instance semaphore. CUMBREL_SERVICE_GUARD names another one, so test
// runs side by side never share it.
inline std::string bridge_guard_name() {
    const char* given = std::getenv("CUMBREL_SERVICE_GUARD");
    if (given != nullptr && *given != '\0') return given;
    return "/" + per_user_name("tolmera_cumbrel_service_mutex");
}

// A queue's name. CUMBREL_IPC_SCOPE, when set, is appended, so test processes running side
// by side (and the programs they start, which inherit it) each have a pair of their own.
inline std::string queue_name(const char* stem) {
    std::string name = per_user_name(stem);
    const char* scope = std::getenv("CUMBREL_IPC_SCOPE");
    if (scope != nullptr && *scope != '\0') name += std::string("_") + scope;
    return name;
}

// The queue the kernel reads and the one the bridge reads.
inline std::string kernel_queue_name() { return queue_name("cumbrel_unite_message_queue"); }
inline std::string bridge_queue_name() { return queue_name("https_service_message_queue"); }

}  // namespace base
