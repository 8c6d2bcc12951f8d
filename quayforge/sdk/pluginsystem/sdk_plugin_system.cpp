#include "quayforge/sdk/pluginsystem/sdk_plugin_system.h"

#include "base/platform/platform_library.h"
#include "base/qlm/library_function.h"

namespace sdk {
namespace {

template <typename F, typename... Args>
BrowserCode call(const char* name, Args&&... args) {
    const auto function = base::qlm::find_library_function(base::platform::kLibraryQlm, name);
    if (!function) return 1;
    return convert_errno(function.as<F>()(std::forward<Args>(args)...));
}

}  // namespace

BrowserCode convert_errno(int plugin_code) {
    switch (plugin_code) {
        case 0: return 0;
        case 2: return 2;
        case 4: return 5;
        case 5: return 6;
        case 6: return 7;
        case 7: return 8;
        default: return 1;
    }
}

BrowserCode dl_plugin_sdk_get_plugin_service(int service_id, base::Packet** packet) {
    return call<decltype(&plugin_sdk_get_plugin_service)>("plugin_sdk_get_plugin_service", service_id, packet);
}

BrowserCode dl_plugin_sdk_init(const char* json, PluginSDKLogCallback log, PluginSDKStatisticCallback statistic,
                               PluginSDKCommonEventCallback event) {
    return call<decltype(&plugin_sdk_init)>("plugin_sdk_init", json, log, statistic, event);
}

BrowserCode dl_plugin_sdk_uninit() { return call<decltype(&plugin_sdk_uninit)>("plugin_sdk_uninit"); }

BrowserCode dl_plugin_sdk_login(const char* json) { return call<decltype(&plugin_sdk_login)>("plugin_sdk_login", json); }

BrowserCode dl_plugin_sdk_logout() { return call<decltype(&plugin_sdk_logout)>("plugin_sdk_logout"); }

BrowserCode dl_plugin_sdk_set_common_param(const char* json) {
    return call<decltype(&plugin_sdk_set_common_param)>("plugin_sdk_set_common_param", json);
}

BrowserCode dl_plugin_sdk_get_offline_bundle_path(std::int32_t bundle_type, std::string& path) {
    return call<decltype(&plugin_sdk_get_offline_bundle_path)>("plugin_sdk_get_offline_bundle_path", bundle_type,
                                                               path);
}

template <typename T>
T* get_plugin_service(std::int32_t service_id) {
    base::Packet* packet = nullptr;
    (void)dl_plugin_sdk_get_plugin_service(service_id, &packet);
    return packet == nullptr ? nullptr : packet->content_as<T>();
}

template plugin::P2pManager* get_plugin_service<plugin::P2pManager>(std::int32_t);
template plugin::AIEngineManager* get_plugin_service<plugin::AIEngineManager>(std::int32_t);
template plugin::AsrManager* get_plugin_service<plugin::AsrManager>(std::int32_t);

}  // namespace sdk
