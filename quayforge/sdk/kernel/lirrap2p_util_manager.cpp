#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"

#include <boost/bind/bind.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/rollout_helpers.h"
#include "quayforge/sdk/kernel/sdk_lirrap2p.h"

base::SafeRefcountObject<sdk::Lirrap2pUtilManager> g_object_lirra_p2p_manager;

namespace sdk {
namespace {
constexpr std::int32_t kVersionParam = 10;
constexpr std::int32_t kSpeedLimitParam = 37;
}  // namespace

BrowserCode Lirrap2pUtilManager::initialize() {
    return 0;
}

void Lirrap2pUtilManager::uninitialize() {}

void Lirrap2pUtilManager::lirrap2p_set_param(std::int32_t id, const char* value) {
    const std::string copy = value == nullptr ? std::string() : std::string(value);
    base::messageloop::post_worker_task(
        boost::bind(&Lirrap2pUtilManager::lirrap2p_set_param_thread, shared_from_this(), id, copy));
}

void Lirrap2pUtilManager::lirrap2p_set_param_thread(std::int32_t id, const std::string& value) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    sdk_lirrap2p_set_param(id, value.c_str());
}

void Lirrap2pUtilManager::lirrap2p_set_speed_limit(std::uint32_t limit) {
    base::messageloop::post_worker_task(
        boost::bind(&Lirrap2pUtilManager::lirrap2p_set_speed_limit_thread, shared_from_this(), limit));
}

void Lirrap2pUtilManager::lirrap2p_set_speed_limit_thread(std::uint32_t limit) {
    const std::string value = base::util::process_p2p_param(kSpeedLimitParam, limit);
    if (!BASE_CHECK(!value.empty())) return;
    boost::recursive_mutex::scoped_lock lock(_mutex);
    sdk_lirrap2p_set_param(kSpeedLimitParam, value.c_str());
}

std::string Lirrap2pUtilManager::lirrap2p_get_sdk_version() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    std::string version;
    if (sdk_lirrap2p_get_param(kVersionParam, version)) _version = version;
    // A copy: callers never hold a pointer into a text the next query replaces.
    return _version;
}

std::uint32_t Lirrap2pUtilManager::lirrap2p_get_p2p_crash_count() {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    return _crash_count;
}

}  // namespace sdk
