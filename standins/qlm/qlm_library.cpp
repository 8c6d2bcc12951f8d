// The flat functions of the plugin-system library.
#include "standins/qlm/plugin_system.h"
#include "standins/qlm/qlm_plugin_sdk.h"

QLM_EXPORT std::int32_t plugin_sdk_init(const char* json, PluginSDKLogCallback log,
                                        PluginSDKStatisticCallback statistic, PluginSDKCommonEventCallback event) {
    return qlm::PluginSystem::instance().init(json, log, statistic, event);
}

QLM_EXPORT std::int32_t plugin_sdk_uninit() { return qlm::PluginSystem::instance().uninit(); }

QLM_EXPORT std::int32_t plugin_sdk_login(const char* json) { return qlm::PluginSystem::instance().login(json); }

QLM_EXPORT std::int32_t plugin_sdk_logout() { return qlm::PluginSystem::instance().logout(); }

QLM_EXPORT std::int32_t plugin_sdk_set_common_param(const char* json) {
    return qlm::PluginSystem::instance().set_common_param(json);
}

QLM_EXPORT std::int32_t plugin_sdk_get_offline_bundle_path(std::int32_t bundle_type, std::string& path) {
    return qlm::PluginSystem::instance().get_offline_bundle_path(bundle_type, path);
}

QLM_EXPORT std::int32_t plugin_sdk_get_plugin_service(std::int32_t service_id, base::Packet** packet) {
    return qlm::PluginSystem::instance().get_plugin_service(service_id, packet);
}
