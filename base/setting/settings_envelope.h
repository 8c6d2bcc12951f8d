#pragma once

#include <string>

namespace base {
namespace setting {

// Key phrases of the three settings file families, as UTF-8 text.
extern const char* const APP_SETTING_KEY;
extern const char* const PERSONAL_SETTING_KEY;
extern const char* const DEBUG_SETTING_KEY;

enum class SettingFamily { kApplication, kPersonal, kDebug };

// The enciphered envelope every settings file is stored in: RC4 under the key of its family,
// as base64 text broken into lines of 72 and then 71 characters. No integrity check.
class SettingsEnvelope {
public:
    // The RC4 key: the 32 lower-case hex digits of the MD5 of the phrase's GBK bytes.
    static std::string key(SettingFamily family);
    // False (and nothing written) for an empty text: an empty store is never enciphered.
    static bool seal(const std::string& plain, SettingFamily family, std::string& sealed);
    // 0 with the plain text (empty when the text holds no base64 at all); 1 when decoding
    // fails. Any line width, carriage returns and stray characters read alike.
    static int open(const std::string& sealed, SettingFamily family, std::string& plain);
};

}  // namespace setting
}  // namespace base
