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

// The queue the kernel reads and the one the bridge reads.
inline std::string kernel_queue_name() { return per_user_name("cumbrel_unite_message_queue"); }
inline std::string bridge_queue_name() { return per_user_name("https_service_message_queue"); }

}  // namespace base
