// The machine cipher exports.
#include "base/internal_log.h"
#include "base/platform/app_folders.h"
#include "base/util/host_text.h"
#include "base/util/setting_accessors.h"
#include "quayforge/core/export_text.h"
#include "quayforge/core/kernel_cipher.h"
#include "quayforge/core/local_cipher.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/weburl/web_url_manager.h"

namespace quayforge {
namespace {

// The key text of the older form. Nothing new is sealed with it, so a missing one is not
// stored back: it would only put a key beside the texts again.
bool legacy_key_text(std::string& key_text) {
    (void)base::util::get_app_setting_value_by_key("local_info", "encrypt_key", key_text);
    if (!key_text.empty()) return true;
    auto table = weburl::get_weburlmanager();
    if (!table) return false;
    (void)table->get_device_id(key_text, false);
    return !key_text.empty();
}

}  // namespace

std::string machine_key_file() { return base::platform::get_app_cache_data_dir() + "/local_cipher.key"; }

std::string machine_encrypt(const std::string& plain) {
    if (plain.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "AES_set_encrypt_key param empty");
        return std::string();
    }
    return LocalCipher(machine_key_file()).seal(plain);
}

std::string machine_decrypt(const std::string& text) {
    if (text.empty()) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "aes_decrypt param empty");
        return std::string();
    }
    if (!LocalCipher::is_base64_text(text)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "aes_decrypt base64_decode error");
        return std::string();
    }
    // A sealed text that fails its check is refused, never read as the older form.
    if (LocalCipher::is_sealed_form(text)) return LocalCipher(machine_key_file()).open(text);
    std::string key_text;
    if (!legacy_key_text(key_text)) return std::string();
    return LocalCipher::legacy_open(text, key_text);
}

}  // namespace quayforge

extern "C" {

char* quayforge_encrypt(const char* text, int32_t* length) {
    if (!BASE_CHECK(text != nullptr) || !BASE_CHECK(length != nullptr)) return nullptr;
    return quayforge::export_text(quayforge::machine_encrypt(text), length);
}

char* quayforge_decrypt(const char* text, int32_t* length) {
    if (!BASE_CHECK(text != nullptr) || !BASE_CHECK(length != nullptr)) return nullptr;
    return quayforge::export_text(quayforge::machine_decrypt(text), length);
}

}  // extern "C"
