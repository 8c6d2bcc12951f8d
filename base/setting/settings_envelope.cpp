#include "base/setting/settings_envelope.h"

#include <memory>

#include "base/util/base64.h"
#include "base/util/digest.h"
#include "base/util/rc4_cipher.h"

namespace base {
namespace setting {

const char* const APP_SETTING_KEY = "\xE6\x98\xA5\xE9\xA3\x8E\xE6\x8B\x82\xE9\x9D\xA2\xE7\xBB\xBF\xE6\x9F\xB3\xE6\x88\x90\xE8\x8D\xAB";
const char* const PERSONAL_SETTING_KEY = "\xE9\x9D\x92\xE5\xB1\xB1\xE9\x9A\x90\xE9\x9A\x90\xE6\xB0\xB4\xE8\xBF\xA2\xE8\xBF\xA2";
const char* const DEBUG_SETTING_KEY = "\xE5\xA4\x9C\xE9\x9B\xA8\xE6\x95\xB2\xE7\xAA\x97\xE7\x81\xAF\xE7\x81\xAB\xE9\x98\x91\xE7\x8F\x8A";

namespace {

// The phrases in GBK, fixed here: a failed code-page conversion would otherwise derive another
// key, and the next save would overwrite the file under it.
const char kAppPhraseGbk[] = "\xB4\xBA\xB7\xE7\xB7\xF7\xC3\xE6\xC2\xCC\xC1\xF8\xB3\xC9\xD2\xF1";
const char kPersonalPhraseGbk[] = "\xC7\xE0\xC9\xBD\xD2\xFE\xD2\xFE\xCB\xAE\xCC\xF6\xCC\xF6";
const char kDebugPhraseGbk[] = "\xD2\xB9\xD3\xEA\xC7\xC3\xB4\xB0\xB5\xC6\xBB\xF0\xC0\xBB\xC9\xBA";

std::string phrase_gbk(SettingFamily family) {
    switch (family) {
        case SettingFamily::kApplication:
            return std::string(kAppPhraseGbk, sizeof kAppPhraseGbk - 1);
        case SettingFamily::kPersonal:
            return std::string(kPersonalPhraseGbk, sizeof kPersonalPhraseGbk - 1);
        case SettingFamily::kDebug:
            break;
    }
    return std::string(kDebugPhraseGbk, sizeof kDebugPhraseGbk - 1);
}

}  // namespace

std::string SettingsEnvelope::key(SettingFamily family) { return util::md5(phrase_gbk(family)); }

bool SettingsEnvelope::seal(const std::string& plain, SettingFamily family, std::string& sealed) {
    if (plain.empty()) return false;
    const std::string cipher = util::rc4_crypt(plain, key(family));
    if (cipher.size() != plain.size()) return false;
    std::unique_ptr<char[]> text(
        util::base64_encode(reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size())));
    if (!text || text[0] == '\0') return false;
    sealed.assign(text.get());
    return true;
}

int SettingsEnvelope::open(const std::string& sealed, SettingFamily family, std::string& plain) {
    plain.clear();
    if (sealed.empty()) return 0;
    int length = 0;
    std::unique_ptr<unsigned char[]> bytes(util::base64_decode(sealed.data(), static_cast<int>(sealed.size()), &length));
    if (!bytes) return 1;
    if (length <= 0) return 0;
    plain = util::rc4_crypt(std::string(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(length)),
                            key(family));
    return 0;
}

}  // namespace setting
}  // namespace base
