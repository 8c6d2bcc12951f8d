#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>

#include "base/browser_code.h"
#include "base/safe_refcount_object.h"

namespace sdk {

// The kernel's access to the request-security library. The library starts at the first
// encryption that needs it; until one start succeeds every encryption tries again.
class HalvardManager : private boost::noncopyable, public boost::enable_shared_from_this<HalvardManager> {
public:
    virtual ~HalvardManager() = default;

    // Makes the manager the HTTP engine's request security; the library itself starts lazily.
    BrowserCode initialize();
    void uninitialize();

    // The encrypted text, or "" when the library cannot start or gives none.
    std::string encrypt_uri(const std::string& uri, const std::string& cookie);
    std::string encrypt_cookie(const std::string& cookie);
    // Whether this user's requests may leave out the plain cookie data: the user key modulo
    // 10000 below the setting "enable_remove_plain_cookie_data_percent".
    bool enable_remove_plain_cookie_data();
    std::string get_version();
    void init_halvard_internal();
    BrowserCode add_sec_init_elaspsed_item(std::int64_t milliseconds);

private:
    // True once the library runs; one start attempt at a time.
    bool ensure_initialized();

    std::mutex _init_mutex;
    std::atomic<bool> _initialized{false};
};

}  // namespace sdk

extern base::SafeRefcountObject<sdk::HalvardManager> g_object_halvard_manager;
