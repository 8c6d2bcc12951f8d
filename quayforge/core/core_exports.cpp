// Small exports of the kernel core: each checks its arguments and forwards to one manager
// or platform service.
#include <string>

#include <boost/filesystem.hpp>

#include "base/internal_log.h"
#include "base/platform/browser_extension.h"
#include "base/platform/platform_library.h"
#include "base/platform/speech_service.h"
#include "base/platform/system_services.h"
#include "base/platform/text_conversion.h"
#include "base/util/host_text.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/sdk/pluginsystem/plugin_system_sdk_adapter.h"

// The transfer manager, the browser extension manager, the push channel, the co-work manager
// and the sound transcription manager are not part of this build: each export below answers
// what it answers for its missing manager.

extern "C" {

int quayforge_is_lirra_browser_running(void) { return 0; }

int quayforge_set_enable_sleep(bool enable) { return base::platform::set_enable_sleep(enable) ? 0 : 2; }

int quayforge_play_tray_sound(int number) {
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "quayforge_play_tray_sound[%d]", number);
    try {
        const std::string folder = base::platform::get_res_file_path();
        if (folder.empty()) return 7;
        const std::string path =
            folder + base::platform::get_file_system_separator() + std::to_string(number) + ".wav";
        boost::system::error_code error;
        // Any kind of entry counts, a dangling link included.
        if (boost::filesystem::symlink_status(path, error).type() == boost::filesystem::file_not_found ||
            error) {
            return 7;
        }
        return base::platform::play_wav_file(path) ? 0 : 2;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "quayforge_play_tray_sound error[%s]", e.what());
        return 2;
    }
}

int quayforge_get_file_size(const char* local_path, quayforge_text_callback callback) {
    // The answer goes to the callback later: without one there is nobody to answer.
    if (!BASE_CHECK(local_path != nullptr) || !BASE_CHECK(callback != nullptr)) return 7;
    BASE_CHECK(false);  // no transfer manager
    return 5;
}

int quayforge_get_extension_status(int, int* status) {
    if (!BASE_CHECK(status != nullptr)) return 7;
    BASE_CHECK(false);  // no browser extension manager
    return 5;
}

int quayforge_install_browser_extension(int) {
    BASE_CHECK(false);  // no browser extension manager
    return 5;
}

int quayforge_open_browser(int browser_type) {
    base::platform::open_browser(static_cast<base::platform::EBrowserType>(browser_type));
    return 0;
}

int quayforge_register_heartbeat_callback(quayforge_heartbeat_callback callback) {
    if (!BASE_CHECK(callback != nullptr)) return 7;
    BASE_CHECK(false);  // no push channel
    return 5;
}

int quayforge_register_push_message_callback(quayforge_push_message_callback callback) {
    if (!BASE_CHECK(callback != nullptr)) return 7;
    BASE_CHECK(false);  // no push channel
    return 5;
}

char* quayforge_get_offline_bundle_path(int bundle_type, int* length) {
    if (!BASE_CHECK(length != nullptr)) return nullptr;
    *length = 0;
    std::string path;
    if (auto adapter = g_object_plugin_system_sdk_adapter.get()) (void)adapter->get_offline_bundle_path(bundle_type, path);
    // An empty path gives no buffer.
    if (path.empty()) return nullptr;
    char* buffer = nullptr;
    if (!BASE_CHECK(base::util::string_cpy(path, &buffer, length) == 0)) return nullptr;
    return buffer;
}

int quayforge_get_cowork_info(void) { return 0; }

int quayforge_audio_trans_register_callback(quayforge_text_callback progress, quayforge_text_callback result,
                                            int* handle) {
    if (!BASE_CHECK(progress != nullptr)) return 7;
    if (!BASE_CHECK(result != nullptr)) return 7;
    if (!BASE_CHECK(handle != nullptr)) return 7;
    BASE_CHECK(false);  // no sound transcription manager
    return 5;
}

int quayforge_audio_trans_unregister_callback(int) {
    BASE_CHECK(false);  // no sound transcription manager
    return 5;
}

int quayforge_audio_trans_upload(const char* text, const char* request_json) {
    if (!BASE_CHECK(text != nullptr)) return 7;
    if (!BASE_CHECK(request_json != nullptr)) return 7;
    BASE_CHECK(false);  // no sound transcription manager
    return 5;
}

}  // extern "C"
