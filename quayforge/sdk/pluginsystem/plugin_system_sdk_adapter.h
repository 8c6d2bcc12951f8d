#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include "base/browser_code.h"
#include "base/notify_center.h"
#include "base/safe_refcount_object.h"
#include "standins/qlm/qlm_plugin_sdk.h"

namespace sdk {

// The kernel's side of the plugin-system library: starts it with the kernel's folders and
// limits (on the worker loop), signs the user in and out, hands it the host's common
// parameters, proxy and membership, and carries its log lines, statistics and events back.
// Host calls arrive on any thread; the cached texts and the started flag are guarded by the
// adapter's mutex, so a configuration given during the start is never lost.
class PluginSystemSdkAdapter : private boost::noncopyable,
                               public boost::enable_shared_from_this<PluginSystemSdkAdapter>,
                               public base::NotifyCenter {
public:
    ~PluginSystemSdkAdapter() override = default;

    BrowserCode initialize();
    BrowserCode uninitialize();
    BrowserCode init_plugin_system();
    BrowserCode async_init_system(const std::string& init_json);
    BrowserCode uninit_plugin_system();

    using base::NotifyCenter::init_internal_state;
    BrowserCode init_internal_state(const std::string& user_id, const std::string& user_cache_dir);
    BrowserCode clear_internal_state() override;
    BrowserCode member_ship_change(int level) override;

    BrowserCode set_common_param(const std::string& host_json);
    BrowserCode set_proxy(int type, const std::string& host, int port, const std::string& user,
                          const std::string& password);
    BrowserCode on_qlm_plugin_event(int event_id, const std::string& json);
    BrowserCode get_offline_bundle_path(int bundle_type, std::string& path);
    void init_player_manager();

    // The init JSON text, keys in the library's order, from the settings and folders.
    static std::string build_init_json();

private:
    std::mutex _mutex;
    bool _initialized = false;
    std::string _common_param;
    std::string _proxy_param;
};

// The callbacks handed to the library at init; any thread of the library.
void static_log_callback(PluginSDKLogClass level, const char* text, std::int32_t length);
void static_statistic_callback(PluginSDKLogClass level, const char* category, std::int32_t category_length,
                               const char* text, std::int32_t text_length, const char* extra,
                               std::int32_t extra_length);
void static_common_event_callback(std::int32_t event_id, const char* json, std::int32_t length);

}  // namespace sdk

extern base::SafeRefcountObject<sdk::PluginSystemSdkAdapter> g_object_plugin_system_sdk_adapter;
