// Seals a readable settings source into the enciphered envelope the kernel reads, or opens
// one again for inspection.
//   settings_envelope seal <application|personal|debug> <source> <output>
//   settings_envelope open <application|personal|debug> <sealed> <output>
// XML sources (application, personal) must parse before they are sealed.
#include <cstdio>
#include <cstring>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "base/setting/settings_envelope.h"
#include "base/setting/settings_file.h"
#include "base/setting/settings_xml.h"

using base::setting::SettingFamily;
using base::setting::SettingsEnvelope;
using base::setting::SettingsFile;

namespace {

bool family_of(const char* name, SettingFamily& family) {
    if (std::strcmp(name, "application") == 0) {
        family = SettingFamily::kApplication;
    } else if (std::strcmp(name, "personal") == 0) {
        family = SettingFamily::kPersonal;
    } else if (std::strcmp(name, "debug") == 0) {
        family = SettingFamily::kDebug;
    } else {
        return false;
    }
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "settings_envelope: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    SettingFamily family;
    if (argc != 5 || !family_of(argv[2], family) || (std::strcmp(argv[1], "seal") != 0 && std::strcmp(argv[1], "open") != 0)) {
        return fail("usage: settings_envelope seal|open application|personal|debug <input> <output>");
    }
    std::string input, output, error;
    if (!SettingsFile::read(argv[3], input, error)) return fail(std::string(argv[3]) + ": " + error);
    if (std::strcmp(argv[1], "seal") == 0) {
        if (family != SettingFamily::kDebug) {
            try {
                boost::property_tree::ptree document;
                base::setting::SettingsXml::read(input, document);
            } catch (const std::exception& e) {
                return fail(std::string(argv[3]) + ": not XML: " + e.what());
            }
        }
        if (!SettingsEnvelope::seal(input, family, output)) return fail("nothing to seal");
    } else if (SettingsEnvelope::open(input, family, output) != 0) {
        return fail("cannot decode " + std::string(argv[3]));
    }
    if (!SettingsFile::replace(argv[4], output, error)) return fail(std::string(argv[4]) + ": " + error);
    return 0;
}
