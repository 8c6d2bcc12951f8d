#pragma once

#include <cstdint>
#include <string>

#include "base/browser_code.h"
#include "standins/qlm/qlm_plugin_sdk.h"

namespace sdk {

// The plugin-system library's result as a kernel code: 0→0, 2→2, 4→5, 5→6, 6→7, 7→8,
// anything else 1.
BrowserCode convert_errno(int plugin_code);
// The plugin system's service of that id, looked up at every call; 1 when the library
// manager, the library or its function is missing (the packet pointer then untouched).
BrowserCode dl_plugin_sdk_get_plugin_service(int service_id, base::Packet** packet);

// Calls into the plugin-system library (library 1007), each resolved by name at every call:
// 1 when the library manager, the library or the symbol is missing, else the library's code
// as a kernel code (convert_errno).
BrowserCode dl_plugin_sdk_init(const char* json, PluginSDKLogCallback log, PluginSDKStatisticCallback statistic,
                               PluginSDKCommonEventCallback event);
BrowserCode dl_plugin_sdk_uninit();
BrowserCode dl_plugin_sdk_login(const char* json);
BrowserCode dl_plugin_sdk_logout();
BrowserCode dl_plugin_sdk_set_common_param(const char* json);
BrowserCode dl_plugin_sdk_get_offline_bundle_path(std::int32_t bundle_type, std::string& path);

// The service object of that plugin when the library holds one of type T; null otherwise.
// Looked up at every call; the object stays the library's.
template <typename T>
T* get_plugin_service(std::int32_t service_id);

}  // namespace sdk
