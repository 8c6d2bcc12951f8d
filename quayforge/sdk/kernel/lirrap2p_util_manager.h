#pragma once

#include <cstdint>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "base/safe_refcount_object.h"

namespace sdk {

// The kernel's front of the peer-assisted download engine: parameter calls run in call order
// on the worker loop, queries on the caller's thread under the manager lock.
class Lirrap2pUtilManager : private boost::noncopyable,
                            public boost::enable_shared_from_this<Lirrap2pUtilManager> {
public:
    virtual ~Lirrap2pUtilManager() = default;

    BrowserCode initialize();
    void uninitialize();

    // Copies the text (null counts as empty) and posts the engine call to the worker loop.
    void lirrap2p_set_param(std::int32_t id, const char* value);
    // Posts the download speed limit (bytes per second) to the engine as its signed parameter 37.
    void lirrap2p_set_speed_limit(std::uint32_t limit);
    // The engine's version as a copy: "" before any answer; a failed read keeps the last one.
    std::string lirrap2p_get_sdk_version();
    std::uint32_t lirrap2p_get_p2p_crash_count();

private:
    void lirrap2p_set_param_thread(std::int32_t id, const std::string& value);
    void lirrap2p_set_speed_limit_thread(std::uint32_t limit);

    boost::recursive_mutex _mutex;
    std::string _version;
    std::uint32_t _crash_count = 0;
};

}  // namespace sdk

extern base::SafeRefcountObject<sdk::Lirrap2pUtilManager> g_object_lirra_p2p_manager;
