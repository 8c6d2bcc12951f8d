#include "quayforge/sdk/asr/asr_util_manager.h"

#include <mutex>

#include "base/internal_log.h"
#include "quayforge/sdk/pluginsystem/sdk_plugin_system.h"

base::SafeRefcountObject<sdk::AsrUtilManager> g_object_asr_util_manager;

namespace sdk {
namespace {

// One result function per process; held while it runs, so emptying it waits for a call in
// progress and no call starts on a function that was replaced.
std::recursive_mutex g_result_mutex;
AsrUtilManager::ResultFunction g_result;

}  // namespace

plugin::AsrManager* AsrUtilManager::get_asr_manager() {
    return get_plugin_service<plugin::AsrManager>(PLUGIN_ID_ASR);
}

BrowserCode AsrUtilManager::asr_init(ResultFunction result) {
    auto* service = get_asr_manager();
    if (!BASE_CHECK(service != nullptr)) return 5;
    if (!BASE_CHECK(service->asr_init(&on_asr_callback) == 0)) return 1;
    std::lock_guard<std::recursive_mutex> lock(g_result_mutex);
    g_result = std::move(result);
    return 0;
}

BrowserCode AsrUtilManager::asr_uninit() {
    {
        std::lock_guard<std::recursive_mutex> lock(g_result_mutex);
        g_result = nullptr;
    }
    auto* service = get_asr_manager();
    if (!BASE_CHECK(service != nullptr)) return 5;
    if (!BASE_CHECK(service->asr_uninit() == 0)) return 1;
    return 0;
}

BrowserCode AsrUtilManager::asr_start(const std::string& text) {
    auto* service = get_asr_manager();
    if (!BASE_CHECK(service != nullptr)) return 5;
    if (!BASE_CHECK(service->asr_start(text.c_str()) == 0)) return 1;
    return 0;
}

BrowserCode AsrUtilManager::asr_stop() {
    auto* service = get_asr_manager();
    if (!BASE_CHECK(service != nullptr)) return 5;
    if (!BASE_CHECK(service->asr_stop() == 0)) return 1;
    return 0;
}

void AsrUtilManager::on_asr_callback(plugin::SPEECHCAPTURENOTIFY, const char* text) {
    std::lock_guard<std::recursive_mutex> lock(g_result_mutex);
    if (!g_result) return;
    const std::string copy = text == nullptr ? std::string() : std::string(text);
    g_result(0, 0, copy);
}

}  // namespace sdk
