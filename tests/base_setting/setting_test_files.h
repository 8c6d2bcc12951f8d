#pragma once

#include <string>

#include "base/setting/settings_envelope.h"
#include "tools/testkit/sandbox.h"

namespace setting_test {

// Writes plain text sealed in the envelope of its family, as the program's own files are.
inline std::string write_sealed(const testkit::Sandbox& box, const std::string& relative, const std::string& plain,
                                base::setting::SettingFamily family) {
    std::string sealed;
    if (!plain.empty()) base::setting::SettingsEnvelope::seal(plain, family, sealed);
    return box.write(relative, sealed);
}

inline std::string open_sealed(const std::string& path, base::setting::SettingFamily family) {
    std::string plain;
    base::setting::SettingsEnvelope::open(testkit::read_file(path), family, plain);
    return plain;
}

}  // namespace setting_test
